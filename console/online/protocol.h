// The wire format of online play.
//
// Every packet is kPacketSize bytes, little-endian, whatever its kind, so a
// reply is never larger than the request that caused it and a reader can
// refuse anything of another size before looking inside. The one exception
// is sealed, and so goes only to an address that proved itself and made
// keys: a viewer's Want may bring up to kMaxWordsPackets Words. The 16-byte header
// (magic, protocol version, kind, session, sequence) is checked before any
// field of the body is read.
#pragma once

#include "console/types.h"
#include "script/reader.h"

#include <array>
#include <cstddef>
#include <string>

namespace console::online {

inline constexpr size_t kPacketSize = 56;
inline constexpr u32 kMagic = 0x56524154;  // "TARV" as bytes on the wire
// 2: the cookie, the keys and the sealed packets (handshake_blocks.h,
// secure_channel.h), and the reason a Refuse gives. 3: rollback (an input
// delay of 0, and the sender's lead in every Input). 4: viewers and players
// coming back: the Hello says its role, a viewer asks for the match's words
// (Want) and the host answers with them run-length encoded (Words), a host
// with every viewer's place taken refuses (Full), and a player coming back
// learns the pass its remote is its own again from (Resume). A host of 3
// would take a viewer's Hello for a player's. 5: the keys by a password
// exchange (the joiner's Reveal after the host's Welcome), the seat's
// ticket, and a token in each Words that the viewer's next Want gives back.
inline constexpr u8 kProtocolVersion = 5;

// Passes of input one packet carries: the sender's newest and the ones just
// before, so that a lost packet is made good by the next.
inline constexpr int kInputsPerPacket = 8;

// One remote at one pass: the buttons latched (bits of WPAD_BUTTON_ALL) and
// whether the remote is connected.
inline constexpr u16 kConnectedBit = 0x8000;
inline constexpr u16 kButtonBits = 0x1F9F;

// The passes a session can last: a script's own bound, so that a session
// can always be written as one.
inline constexpr u32 kMaxPass = static_cast<u32>(script::kMaxPass);

// No desync check in this packet.
inline constexpr u32 kNoCheck = 0xFFFFFFFF;
// No measure of how far ahead the sender is, yet.
inline constexpr s8 kNoLead = -128;

// Why a player is refused.
enum class Refusal : u8 {
    Mismatch = 0,         // host -> joiner: the versions or the video rates differ
    Busy,                 // host -> joiner: a game is under way with another player
    PasswordWanted,       // host -> joiner: the host takes only players with its password
    NoPasswordTaken,      // host -> joiner: the host takes no password
    PasswordDiffers,      // joiner -> host: the Welcome's proof failed: another password
    Full,                 // host -> viewer: every viewer's place is taken
    SeatKept,             // host -> joiner: the seat is kept for the player who left, and this one has no ticket
    TooManyGuesses,       // host -> joiner: too many wrong passwords lately; try again later
    Crowded,              // host -> joiner: too many handshakes under way from its address, or in all
    FullForItsHost,       // host -> viewer: the places one address may take are taken
};
inline constexpr u8 kLastRefusal = static_cast<u8>(Refusal::FullForItsHost);

// Who says Hello.
enum class Seat : u8 {
    Player = 0,  // plays Wii Remote 2: a first joiner, or one coming back
    Viewer = 1,  // watches, sending no input
};

// Viewers a host takes at once.
inline constexpr int kMaxViewers = 8;

// One run of the match's words: both remotes' words, the same for `length`
// passes in a row.
struct WordRun {
    u16 first = 0;   // Wii Remote 1
    u16 second = 0;  // Wii Remote 2
    u8 length = 0;   // 1 to 255
};
// Runs one Words packet carries.
inline constexpr int kRunsPerPacket = 5;
// A seat's ticket: what a player who was dropped shows to take it back.
inline constexpr size_t kTicketSize = 32;
// Words packets one Want may ask for.
inline constexpr int kMaxWordsPackets = 16;

enum class Kind : u8 {
    Hello = 1,  // joiner -> host: program version, video rate, a wished delay
    Welcome,    // host -> joiner: the same, accepted
    Refuse,     // either way: the same, refused, with the reason
    Ping,       // host -> joiner: measures the round trip
    Echo,       // joiner -> host: the ping's time echoed, with the joiner's clock
    Start,      // host -> joiner: the delay (0 and up), the round trip, when to begin
    StartAck,   // joiner -> host: the Start it took
    Input,      // both ways: recent passes of input, acknowledgement, desync check
    Bye,        // both ways: an Input that is the sender's last
    Desync,     // both ways: an Input saying the check at check_pass did not match
    Want,       // viewer -> host: the match's words from pass `first` on, in up to `count` packets
    Words,      // host -> viewer: runs of words from `first`; the host's confirmed passes end at `bound`
    Resume,     // host -> returning player: its remote is its own again from pass `first`
    Reveal,     // joiner -> host, with its block: its share, and its proof of the keys
    Ticket,     // host -> player: the seat's ticket; player -> host: the ticket it holds
};

struct Packet {
    Kind kind = Kind::Input;
    u32 session = 0;
    u32 seq = 0;

    // Hello, Welcome, Refuse.
    std::array<char, 16> version{};  // NUL-padded program version
    u8 video_hz = 0;                 // 50 or 60
    u8 delay = 0;                    // Hello: --delay of the joiner, 0 for none
    Refusal reason = Refusal::Mismatch;  // Refuse
    Seat seat = Seat::Player;            // Hello

    // Ping, Echo: t0 is the host's clock when it pinged, t1 the joiner's at
    // the reply. Start, StartAck: t0 is when the joiner begins, on its clock.
    u64 t0 = 0;
    u64 t1 = 0;
    // Start, StartAck: the input delay in passes (0: none) and the round trip.
    u32 rtt_us = 0;
    // Start, StartAck: the joiner comes back into a match under way: it
    // plays the match's words up to the pass a Resume names.
    bool back = false;

    // Input, Bye, Desync.
    u32 first = 0;                 // the pass of inputs[0]
    u8 count = 0;                  // inputs that follow, up to kInputsPerPacket
    std::array<u16, kInputsPerPacket> inputs{};
    u32 ack = 0;                   // passes of the receiver's input the sender holds, from 0 on
    u32 check_pass = kNoCheck;     // the sender's latest desync check
    u64 check_hash = 0;
    s8 ahead = kNoLead;            // passes the sender is ahead of the receiver's newest input, on average

    // Want: `first`, and `count` packets at most (1 to kMaxWordsPackets).
    // Words: `first`, `count` runs, and the bound; `final` when the host's
    // game ends there. Resume: `first`.
    u32 bound = 0;
    bool final = false;
    std::array<WordRun, kRunsPerPacket> runs{};
    // Words: a token of the host's; Want: the newest token it had (0: none),
    // which shows that the viewer still reads what is sent to its address.
    u32 token = 0;

    // Ticket.
    std::array<u8, kTicketSize> ticket{};
};

// Why a packet was refused, in the order the reader checks.
enum class Verdict {
    Ok,
    WrongSize,
    WrongMagic,
    WrongProtocol,
    UnknownKind,
    WrongSession,
    Stale,      // a sequence number not above the last one taken
    BadField,   // a field out of its range, or a reserved byte not zero
};

// What a packet must be to be taken.
struct Expect {
    u32 session = 0;        // 0: any (before the handshake names one)
    u32 last_seq = 0;       // only a higher sequence number is taken
    bool any_seq = true;    // before the first packet from the peer
};

// Reads one datagram. Checks size, magic, protocol version, kind, session
// and order before reading the body; then every body field's range. Pure:
// no allocation, no global state, any bytes at all are safe.
Verdict parse_packet(const u8* data, size_t size, const Expect& expect, Packet& out);

// Writes a packet; fields that do not belong to its kind are written as zero.
std::array<u8, kPacketSize> encode_packet(const Packet& p);

// The program version as the handshake carries it.
std::array<char, 16> version_field(const std::string& version);
std::string version_text(const std::array<char, 16>& field);

}  // namespace console::online
