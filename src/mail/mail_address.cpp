// GMime pulls in GLib, whose headers clash with Qt's "signals": it comes first.
#include <gmime/gmime.h>

#include "mail_address.h"

#include <mutex>

namespace {

// GMime is initialised once per process, on the first parse, even when several threads parse at
// the same time.
void initMime()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

QString fromUtf8(const char *text)
{
    return text ? QString::fromUtf8(text) : QString();
}

// Searches depth-first and returns the first mailbox in list order, descending into groups: for
// "team: a@x, b@y;, c@z" it yields a@x. A null list gives nothing.
std::optional<MailAddress> firstMailbox(InternetAddressList *list)
{
    const int count = list ? internet_address_list_length(list) : 0;
    for (int i = 0; i < count; ++i) {
        InternetAddress *address = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_MAILBOX(address)) {
            MailAddress result;
            result.displayName = fromUtf8(internet_address_get_name(address)).trimmed();
            result.address = fromUtf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address)));
            return result;
        }
        if (INTERNET_ADDRESS_IS_GROUP(address)) {
            if (std::optional<MailAddress> member =
                    firstMailbox(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address))))
                return member;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<MailAddress> ParseMailAddress(const QString &text)
{
    initMime();
    InternetAddressList *list = internet_address_list_parse(nullptr, text.toUtf8().constData());
    std::optional<MailAddress> result = firstMailbox(list);
    if (list)
        g_object_unref(list);
    // A mailbox with neither a name nor an address counts as no address at all.
    if (result && result->address.isEmpty() && result->displayName.isEmpty())
        return std::nullopt;
    return result;
}

QString MailAddressDisplayName(const QString &text)
{
    const std::optional<MailAddress> address = ParseMailAddress(text);
    if (!address)
        return text;
    // Falls back to the bare address when there is no display name. Text that parses to nothing is
    // returned unchanged.
    return address->displayName.isEmpty() ? address->address : address->displayName;
}
