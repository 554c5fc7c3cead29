#pragma once

// A library that a module needs and the test removes (it is never built where the module looks).
int VanishingAnswer();
