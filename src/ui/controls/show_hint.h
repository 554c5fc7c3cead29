#pragma once

class QWidget;

// A control's hint display: switched off, the control keeps its hint text but
// shows no tooltip, until it is switched on again.
void SetShowHint(QWidget &widget, bool on);
bool ShowHint(const QWidget &widget);
