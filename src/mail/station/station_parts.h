#pragma once

class HandOverFlags;
class LocalMailServers;
class MailProtocol;
class MessageCounts;
class ModemLink;
class ProgramLog;
class ProtocolEngine;
class RadioControl;
class RunControl;
class Scanner;
class SessionControl;
class Settings;
class UserNotices;

// The parts of a station that the objects deciding and reporting for it (its
// controller, its status publisher) work with. The station hands them out;
// those objects never need the station itself, so it can own them by value.
struct StationParts
{
    ProgramLog &log;
    Settings &settings;
    UserNotices &notices;
    ModemLink &link;
    SessionControl &session;
    MailProtocol &protocol;
    ProtocolEngine &engine;
    MessageCounts &counts;
    HandOverFlags &flags;
    RadioControl &radio;
    Scanner &scanner;
    LocalMailServers &mailServers;
    RunControl &runControl;
};
