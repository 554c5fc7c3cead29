#pragma once

#include "modem_link_probe.h"

// Changes a link's device facts as its settings or the identification would:
// the facts are copied out, edited and handed back to the link.
template <typename Edit>
void editDevice(ModemLink &link, Edit edit)
{
    TDeviceData device = inside(link).deviceData();
    edit(device);
    inside(link).setDeviceData(device);
}

// Puts a modem status in place as the status channel would.
template <typename Edit>
void editKdxStatus(ModemLink &link, Edit edit)
{
    TKdxStatusInfo status = inside(link).kdxStatus();
    edit(status);
    inside(link).setKdxStatus(status);
}
