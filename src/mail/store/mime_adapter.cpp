// The one file that speaks GMime (mail_address.h, message_headers.h), built
// as a module of its own (message_module.h). GMime pulls in GLib, whose headers
// clash with Qt's keywords: it comes first.
#include <gmime/gmime.h>

#include "hex_forms.h"
#include "mail_address.h"
#include "message_headers.h"
#include "gmime_message_module.h"

#include <algorithm>
#include <memory>
#include <mutex>

namespace {

void initMime()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

struct GObjectUnref
{
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

struct GFreeChars
{
    void operator()(char *text) const { g_free(text); }
};
using GChars = std::unique_ptr<char, GFreeChars>;

QByteArray bytesOf(const char *text)
{
    return text ? QByteArray(text) : QByteArray();
}

QString fromUtf8(const char *text)
{
    return text ? QString::fromUtf8(text) : QString();
}

// The mailboxes of an address list in their order, group members in their
// group's place; valid while the list lives.
void collectMailboxes(InternetAddressList *list, QList<InternetAddress *> &out)
{
    const int count = list ? internet_address_list_length(list) : 0;
    for (int i = 0; i < count; ++i) {
        InternetAddress *address = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_MAILBOX(address))
            out.append(address);
        else if (INTERNET_ADDRESS_IS_GROUP(address))
            collectMailboxes(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)), out);
    }
}

QList<InternetAddress *> mailboxesOf(InternetAddressList *list)
{
    QList<InternetAddress *> mailboxes;
    collectMailboxes(list, mailboxes);
    return mailboxes;
}

const char *addressOf(InternetAddress *mailbox)
{
    return internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(mailbox));
}

void appendAddresses(InternetAddressList *list, QList<QByteArray> &out)
{
    for (InternetAddress *mailbox : mailboxesOf(list))
        out.append(bytesOf(addressOf(mailbox)));
}

QDateTime dateOf(GDateTime *date)
{
    if (!date)
        return {};
    const int offsetSeconds = static_cast<int>(g_date_time_get_utc_offset(date) / G_TIME_SPAN_SECOND);
    return QDateTime::fromSecsSinceEpoch(g_date_time_to_unix(date), Qt::OffsetFromUTC, offsetSeconds);
}

// The content of a part with its transfer encoding undone.
QByteArray decodedContent(GMimePart *part)
{
    GMimeDataWrapper *content = g_mime_part_get_content(part);
    if (!content)
        return {};
    GPtr<GMimeStream> stream(g_mime_stream_mem_new());
    g_mime_data_wrapper_write_to_stream(content, stream.get());
    GByteArray *bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream.get()));
    return QByteArray(reinterpret_cast<const char *>(bytes->data), static_cast<qsizetype>(bytes->len));
}

QString bodyTextOf(GMimeMessage *message)
{
    GMimeObject *body = g_mime_message_get_body(message);
    if (!body || !GMIME_IS_TEXT_PART(body))
        return {};
    GMimeTextPart *text = GMIME_TEXT_PART(body);
    if (!g_mime_text_part_get_charset(text))
        return QString::fromUtf8(decodedContent(GMIME_PART(text)));
    GChars converted(g_mime_text_part_get_text(text));
    return QString::fromUtf8(converted.get());
}

QString addressListText(InternetAddressList *list)
{
    if (!list || internet_address_list_length(list) == 0)
        return {};
    return fromUtf8(GChars(internet_address_list_to_string(list, nullptr, FALSE)).get());
}

// The header lines and the empty line after them; all of it when there is no
// empty line.
QByteArrayView headerBlockOf(QByteArrayView message)
{
    qsizetype lineStart = 0;
    while (lineStart < message.size()) {
        const qsizetype newline = message.indexOf('\n', lineStart);
        if (newline < 0)
            break;
        const QByteArrayView line = message.sliced(lineStart, newline - lineStart);
        if (line.isEmpty() || line == "\r")
            return message.first(newline + 1);
        lineStart = newline + 1;
    }
    return message;
}

bool isBase64Char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/'
        || c == '=';
}

// "=?charset?B?payload?=" starting at `at`, its payload ending in padding:
// the length of the word, 0 when there is none such.
qsizetype paddedBase64WordAt(QByteArrayView text, qsizetype at)
{
    if (!text.sliced(at).startsWith("=?"))
        return 0;
    const qsizetype charsetEnd = text.indexOf('?', at + 2);
    if (charsetEnd <= at + 2 || charsetEnd + 2 >= text.size() || (text[charsetEnd + 1] | 0x20) != 'b'
        || text[charsetEnd + 2] != '?')
        return 0;
    qsizetype end = charsetEnd + 3;
    while (end < text.size() && isBase64Char(text[end]))
        ++end;
    if (end + 1 >= text.size() || text[end] != '?' || text[end + 1] != '=' || text[end - 1] != '=')
        return 0;
    return end + 2 - at;
}

// The same word with its bytes in Q encoding.
QByteArray asQWord(QByteArrayView word)
{
    const qsizetype charsetEnd = word.indexOf('?', 2);
    const QByteArrayView payload = word.sliced(charsetEnd + 3, word.size() - charsetEnd - 5);
    const auto decoded = QByteArray::fromBase64Encoding(payload.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return word.toByteArray();
    QByteArray out = word.first(charsetEnd + 1).toByteArray() + "Q?";
    for (const char c : *decoded) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        out += plain ? QByteArray(1, c) : '=' + QByteArray(1, c).toHex().toUpper();
    }
    return out + "?=";
}

// The header as the parser reads it right. Its folded lines are joined: a
// display name would keep the line break otherwise. And GMime 3.2 decodes a
// run of base64 encoded-words of one charset as one stream, which a padded
// word ends: the text after it is lost, as with a long subject that a mail
// program folds between two such words. A padded word in Q encoding carries
// the same bytes and keeps the rest.
QByteArray readableHeader(QByteArrayView header)
{
    QByteArray out;
    out.reserve(header.size());
    for (qsizetype i = 0; i < header.size();) {
        const char c = header[i];
        const qsizetype lineEnd = c == '\r' && i + 1 < header.size() && header[i + 1] == '\n' ? 2 : c == '\n' ? 1 : 0;
        if (lineEnd > 0 && i + lineEnd < header.size() && (header[i + lineEnd] == ' ' || header[i + lineEnd] == '\t')) {
            i += lineEnd;
            continue;
        }
        if (const qsizetype word = c == '=' ? paddedBase64WordAt(header, i) : 0) {
            out += asQWord(header.sliced(i, word));
            i += word;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

GPtr<GMimeMessage> parseMessage(QByteArrayView message)
{
    initMime();
    const QByteArrayView header = headerBlockOf(message);
    QByteArray readable = readableHeader(header);
    // A header that reads as it stands: the message is parsed in place, not copied.
    if (readable == header)
        readable = QByteArray::fromRawData(message.data(), message.size());
    else
        readable.append(message.sliced(header.size()));
    // GMime refuses a NULL buffer, which is what an empty array holds.
    GPtr<GMimeStream> stream(readable.isEmpty()
                                 ? g_mime_stream_mem_new()
                                 : g_mime_stream_mem_new_with_buffer(readable.constData(), static_cast<size_t>(readable.size())));
    GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    return GPtr<GMimeMessage>(g_mime_parser_construct_message(parser.get(), nullptr));
}

void collectPart(GMimeObject *, GMimeObject *part, gpointer data)
{
    auto *view = static_cast<MailView *>(data);
    if (!GMIME_IS_PART(part))
        return;
    GMimePart *leaf = GMIME_PART(part);
    const char *fileName = g_mime_part_get_filename(leaf);
    if (fileName || g_mime_part_is_attachment(leaf)) {
        view->attachments << (fileName ? fromUtf8(fileName) : QStringLiteral("(unnamed)"));
        return;
    }
    if (GMIME_IS_TEXT_PART(part) && g_mime_content_type_is_type(g_mime_object_get_content_type(part), "text", "plain")) {
        GChars text(g_mime_text_part_get_text(GMIME_TEXT_PART(part)));
        if (!view->text.isEmpty())
            view->text += QLatin1Char('\n');
        view->text += fromUtf8(text.get());
    }
}

} // namespace

std::optional<MailAddress> ParseMailAddress(const QString &text)
{
    initMime();
    GPtr<InternetAddressList> list(internet_address_list_parse(nullptr, text.toUtf8().constData()));
    const QList<InternetAddress *> mailboxes = mailboxesOf(list.get());
    if (mailboxes.isEmpty())
        return std::nullopt;
    MailAddress result;
    result.displayName = fromUtf8(internet_address_get_name(mailboxes.first())).trimmed();
    result.address = fromUtf8(addressOf(mailboxes.first()));
    if (result.address.isEmpty() && result.displayName.isEmpty())
        return std::nullopt;
    return result;
}

QString MailAddressDisplayName(const QString &text)
{
    const std::optional<MailAddress> address = ParseMailAddress(text);
    if (!address)
        return text;
    return address->displayName.isEmpty() ? address->address : address->displayName;
}

MessageHeaders ReadMessageHeaders(QByteArrayView message, bool withBody)
{
    MessageHeaders headers;
    // Without the body only the header block is handed to the parser: a
    // large message then costs no more than a small one.
    GPtr<GMimeMessage> parsed = parseMessage(withBody ? message : headerBlockOf(message));
    if (!parsed)
        return headers;
    GMimeMessage *msg = parsed.get();
    QList<QByteArray> from;
    appendAddresses(g_mime_message_get_from(msg), from);
    if (!from.isEmpty())
        headers.fromAddress = from.first();
    headers.from = addressListText(g_mime_message_get_from(msg));
    appendAddresses(g_mime_message_get_to(msg), headers.toAddresses);
    appendAddresses(g_mime_message_get_cc(msg), headers.ccAddresses);
    appendAddresses(g_mime_message_get_bcc(msg), headers.bccAddresses);
    headers.subject = QString::fromUtf8(g_mime_message_get_subject(msg));
    headers.date = dateOf(g_mime_message_get_date(msg));
    headers.messageId = bytesOf(g_mime_message_get_message_id(msg));
    if (withBody)
        headers.bodyText = bodyTextOf(msg);
    return headers;
}

namespace {

// A new message with its sender, recipient, subject, date and id.
GPtr<GMimeMessage> newMessage(const QByteArray &fromAddress, const QString &fromName, const QByteArray &toAddress,
                              const QString &subject, const QDateTime &when, const QByteArray &messageId)
{
    initMime();
    GPtr<GMimeMessage> composed(g_mime_message_new(TRUE));
    GMimeMessage *msg = composed.get();
    const QByteArray name = fromName.toUtf8();
    g_mime_message_add_mailbox(msg, GMIME_ADDRESS_TYPE_FROM, name.isEmpty() ? nullptr : name.constData(),
                               fromAddress.constData());
    g_mime_message_add_mailbox(msg, GMIME_ADDRESS_TYPE_TO, nullptr, toAddress.constData());
    g_mime_message_set_subject(msg, subject.toUtf8().constData(), "UTF-8");
    if (when.isValid()) {
        GTimeZone *zone = g_time_zone_new_offset(when.offsetFromUtc());
        GDateTime *date = g_date_time_new_from_unix_utc(when.toSecsSinceEpoch());
        GDateTime *local = g_date_time_to_timezone(date, zone);
        g_mime_message_set_date(msg, local);
        g_date_time_unref(local);
        g_date_time_unref(date);
        g_time_zone_unref(zone);
    }
    if (!messageId.isEmpty())
        g_mime_message_set_message_id(msg, messageId.constData());
    return composed;
}

// A leaf part of that type holding bytes as they are, in that transfer encoding.
GPtr<GMimePart> newPart(GMimePart *part, const QByteArray &bytes, GMimeContentEncoding encoding)
{
    GPtr<GMimeStream> content(g_mime_stream_mem_new_with_buffer(bytes.constData(), static_cast<size_t>(bytes.size())));
    GPtr<GMimeDataWrapper> wrapper(g_mime_data_wrapper_new_with_stream(content.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(part, wrapper.get());
    g_mime_part_set_content_encoding(part, encoding);
    return GPtr<GMimePart>(part);
}

GPtr<GMimePart> utf8TextPart(const QString &text)
{
    GMimeTextPart *part = g_mime_text_part_new_with_subtype("plain");
    g_mime_text_part_set_charset(part, "UTF-8");
    return newPart(GMIME_PART(part), text.toUtf8(), GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
}

// Line ends as GMime takes them in: it writes each as CR LF.
QByteArray withLf(QByteArray text)
{
    return text.replace("\r\n", "\n");
}

QByteArray messageText(GMimeMessage *msg)
{
    GMimeFormatOptions *options = g_mime_format_options_new();
    g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
    // Written to a stream, not as a C string: the text is whole whatever bytes it holds.
    GPtr<GMimeStream> stream(g_mime_stream_mem_new());
    g_mime_object_write_to_stream(GMIME_OBJECT(msg), options, stream.get());
    g_mime_format_options_free(options);
    GByteArray *bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream.get()));
    return QByteArray(reinterpret_cast<const char *>(bytes->data), static_cast<qsizetype>(bytes->len));
}

bool isAscii(const QByteArray &bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// One field of the delivery status: US-ASCII (the part says 7bit), and
// folded at a blank where it would pass the 998 octets a line may have.
QByteArray statusField(const char *name, QByteArrayView value)
{
    constexpr qsizetype kMaxLine = 998;
    const QByteArray text = QByteArray(name) + ": " + PrintableAscii(value);
    QByteArray folded;
    qsizetype lineStart = 0;
    while (text.size() - lineStart > kMaxLine) {
        const qsizetype blank = text.lastIndexOf(' ', lineStart + kMaxLine);
        if (blank <= lineStart)
            break; // no blank to fold at: the line stays long rather than cut
        folded += text.mid(lineStart, blank - lineStart) + '\n';
        lineStart = blank; // the blank begins the continuation line
    }
    return folded + text.mid(lineStart) + '\n';
}

QByteArray statusFields(const DeliveryReport &report)
{
    // Per message, then one block per recipient, each ended by an empty line.
    QByteArray fields = statusField("Reporting-MTA", report.reportingMta);
    if (report.date.isValid())
        fields += statusField("Arrival-Date", report.date.toString(Qt::RFC2822Date).toLatin1());
    for (const DeliveryReport::Recipient &recipient : report.recipients) {
        fields += '\n' + statusField("Final-Recipient", "rfc822; " + recipient.address)
                  + statusField("Action", "failed") + statusField("Status", recipient.status);
        if (!recipient.remoteMta.isEmpty())
            fields += statusField("Remote-MTA", recipient.remoteMta);
        if (!recipient.diagnostic.isEmpty())
            fields += statusField("Diagnostic-Code", recipient.diagnostic);
    }
    return withLf(fields);
}

// How the refused message's header travels: as it is when it can, in
// base64 when it holds a byte no 7bit or 8bit text may (NUL, a lone CR).
GMimeContentEncoding headerEncoding(const QByteArray &header)
{
    for (qsizetype i = 0; i < header.size(); ++i) {
        const char c = header.at(i);
        if (c == '\0' || (c == '\r' && (i + 1 == header.size() || header.at(i + 1) != '\n')))
            return GMIME_CONTENT_ENCODING_BASE64;
    }
    return isAscii(header) ? GMIME_CONTENT_ENCODING_7BIT : GMIME_CONTENT_ENCODING_8BIT;
}

} // namespace

QByteArray ComposeTextMessage(const TextMessage &message)
{
    GPtr<GMimeMessage> composed = newMessage(message.fromAddress, message.fromName, message.toAddress, message.subject,
                                             message.date, message.messageId);
    GMimeMessage *msg = composed.get();
    if (message.highPriority)
        g_mime_object_set_header(GMIME_OBJECT(msg), "X-Priority", "2", nullptr);
    GPtr<GMimePart> part = utf8TextPart(message.body);
    g_mime_message_set_mime_part(msg, GMIME_OBJECT(part.get()));
    return messageText(msg);
}

QByteArray ComposeDeliveryReport(const DeliveryReport &report)
{
    GPtr<GMimeMessage> composed = newMessage(report.fromAddress, report.fromName, report.toAddress, report.subject,
                                             report.date, report.messageId);
    GMimeMessage *msg = composed.get();
    // No mail program answers a report; none sends one about it.
    g_mime_object_set_header(GMIME_OBJECT(msg), "Auto-Submitted", "auto-replied", nullptr);

    GPtr<GMimeMultipart> multipart(g_mime_multipart_new_with_subtype("report"));
    g_mime_object_set_content_type_parameter(GMIME_OBJECT(multipart.get()), "report-type", "delivery-status");
    g_mime_multipart_set_boundary(multipart.get(), report.boundary.constData());

    GPtr<GMimePart> text = utf8TextPart(report.text);
    GPtr<GMimePart> status =
        newPart(g_mime_part_new_with_type("message", "delivery-status"), statusFields(report), GMIME_CONTENT_ENCODING_7BIT);
    const QByteArray header = withLf(report.originalHeader);
    GPtr<GMimePart> original =
        newPart(g_mime_part_new_with_type("text", "rfc822-headers"), header, headerEncoding(header));
    for (GMimePart *part : {text.get(), status.get(), original.get()})
        g_mime_multipart_add(multipart.get(), GMIME_OBJECT(part));
    g_mime_message_set_mime_part(msg, GMIME_OBJECT(multipart.get()));
    return messageText(msg);
}

MailView ReadMailView(QByteArrayView message)
{
    MailView view;
    GPtr<GMimeMessage> parsed = parseMessage(message);
    if (!parsed)
        return view;
    view.to = addressListText(g_mime_message_get_to(parsed.get()));
    view.from = addressListText(g_mime_message_get_from(parsed.get()));
    view.subject = fromUtf8(g_mime_message_get_subject(parsed.get()));
    view.date = dateOf(g_mime_message_get_date(parsed.get()));
    g_mime_message_foreach(parsed.get(), collectPart, &view);
    return view;
}

// What the program reaches of this module (message_module.h).

std::optional<MailAddress> GMimeMessageModule::parseMailAddress(const QString &text)
{
    return ParseMailAddress(text);
}

QString GMimeMessageModule::mailAddressDisplayName(const QString &text)
{
    return MailAddressDisplayName(text);
}

MessageHeaders GMimeMessageModule::readMessageHeaders(QByteArrayView message, bool withBody)
{
    return ReadMessageHeaders(message, withBody);
}

QByteArray GMimeMessageModule::composeTextMessage(const TextMessage &message)
{
    return ComposeTextMessage(message);
}

QByteArray GMimeMessageModule::composeDeliveryReport(const DeliveryReport &report)
{
    return ComposeDeliveryReport(report);
}

MailView GMimeMessageModule::readMailView(QByteArrayView message)
{
    return ReadMailView(message);
}
