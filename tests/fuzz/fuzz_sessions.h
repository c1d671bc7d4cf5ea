// Generated operator sessions: the bytes an operator who mistypes, pastes
// or closes the terminal could send to the program, built from the
// program's real dialogues. Menu choices, valid and malformed entries at
// every prompt, random bytes, NUL bytes, invalid UTF-8, lines of 10,000
// bytes, CR-LF line ends and input cut off anywhere.
//
// Some sessions are made of refused entries only: every operation in them
// is stopped by an entry that it refuses before it can write anything, so
// the database must come out of them unchanged. Such a refusal begins with
// an inert byte (below), which keeps it refused when the input is cut
// inside it and keeps it harmless when it lands at the menu.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support::fuzz {

// splitmix64: tiny, and the same sequence for a seed on every platform.
struct Rng {
    std::uint64_t state;
};

inline std::uint64_t nextRandom(Rng& rng) {
    std::uint64_t z = (rng.state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

inline std::size_t below(Rng& rng, std::size_t n) {
    return n == 0 ? 0 : static_cast<std::size_t>(nextRandom(rng) % n);
}

inline bool chance(Rng& rng, int percent) {
    return below(rng, 100) < static_cast<std::size_t>(percent);
}

// A copy: the choices are mostly a temporary list.
template <class T>
T pick(Rng& rng, const std::vector<T>& choices) {
    return choices[below(rng, choices.size())];
}

// The program's byte classes: plain ASCII, no locale.
inline bool isWhiteSpaceByte(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
inline bool isLetterByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
inline bool isDigitByte(unsigned char c) { return c >= '0' && c <= '9'; }

// A byte that no number, name or menu choice can begin with: an entry that
// starts with it is refused at every prompt, and the menu discards its line.
inline bool isInertByte(unsigned char c) {
    return !isWhiteSpaceByte(c) && !isLetterByte(c) && !isDigitByte(c) && c != '+' && c != '-';
}

inline char byteFrom(Rng& rng, bool (*accept)(unsigned char)) {
    for (;;) {
        auto c = static_cast<unsigned char>(below(rng, 256));
        if (accept(c)) return static_cast<char>(c);
    }
}

inline char inertByte(Rng& rng) { return byteFrom(rng, isInertByte); }
inline char tokenByte(Rng& rng) {  // anything but white space
    return byteFrom(rng, [](unsigned char c) { return !isWhiteSpaceByte(c); });
}
inline char lineByte(Rng& rng) {  // anything but the line end
    return byteFrom(rng, [](unsigned char c) { return c != '\n'; });
}
inline char letter(Rng& rng) { return byteFrom(rng, isLetterByte); }

inline std::string repeat(Rng& rng, std::size_t length, char (*byte)(Rng&)) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += byte(rng);
    return text;
}

// A length for an over-long entry: just past the 63 bytes a field holds,
// somewhat more, or a line of 10,000 bytes.
inline std::size_t overLongLength(Rng& rng) {
    if (chance(rng, 15)) return 10000;
    return 64 + below(rng, chance(rng, 50) ? 4 : 300);
}

// Invalid UTF-8: a lone continuation byte, an overlong form, a cut-off
// sequence, a byte that never occurs, a surrogate.
inline std::string invalidUtf8(Rng& rng) {
    return pick<std::string>(rng, {"\x80", "\xC0\xAF", "\xE2\x82", "\xFF", "\xFE\xFE",
                                   "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC5"});
}

// The prompts of the operations, by what they ask for.
enum class Entry {
    ItemId,
    Amount,
    ParticipantId,
    Answer,  // bid entry
    FirstName,
    Surname,  // registration
    ItemName,
    Price,
    AuctionId,    // item entry (AuctionId: renaming too)
    SearchName,   // search
    AuctionName,  // renaming
};

// Each menu choice and the prompts it goes through, in order.
inline const std::vector<Entry>& promptsOf(int choice) {
    static const std::vector<std::vector<Entry>> prompts = {
        {},
        {Entry::ItemId, Entry::Amount, Entry::ParticipantId, Entry::Answer},
        {Entry::FirstName, Entry::Surname},
        {Entry::ItemName, Entry::Price, Entry::AuctionId},
        {Entry::ItemId},
        {Entry::AuctionId, Entry::AuctionName},
        {Entry::SearchName, Entry::SearchName},
        {Entry::ParticipantId},
    };
    return prompts[static_cast<std::size_t>(choice)];
}

// Whether a choice's first read is a token read that takes a word typed
// after the choice on the menu line.
inline bool takesWordFromMenuLine(int choice) {
    return choice == 2 || choice == 4 || choice == 5 || choice == 6;
}

struct Session {
    std::string input;
    bool refusedOnly = false;  // the database must come out unchanged
    int badInputs = 0;         // malformed entries, garbage and cut-off ends in it
};

// The state of one session being written.
struct SessionWriter {
    Rng& rng;
    std::string lineEnd;  // "\n", or "\r\n" for the whole session
    bool refusedOnly;
    bool willBeCut;  // the input is cut at a random point afterwards
    Session session;
};

inline void addLine(SessionWriter& w, const std::string& text) {
    w.session.input += text + w.lineEnd;
}

// A whole number the operation takes: mostly small IDs, of which the
// fixture has some and not others.
inline std::string validNumber(Rng& rng, std::size_t smallRange) {
    if (chance(rng, 6)) return "00" + std::to_string(below(rng, smallRange));
    if (chance(rng, 3)) return "2147483647";
    return std::to_string(below(rng, smallRange));
}

inline std::string validName(Rng& rng) {
    if (chance(rng, 20)) return repeat(rng, 1 + below(rng, 63), letter);
    return pick<std::string>(rng, {"Jonas", "Ona", "Petras", "Jonaitis", "Onaite", "Petraitis",
                                   "jonas", "PETRAITIS", "Ruta", "X"});
}

inline std::string validEntry(SessionWriter& w, Entry entry) {
    Rng& rng = w.rng;
    switch (entry) {
        case Entry::ItemId: return validNumber(rng, 7);
        case Entry::ParticipantId: return validNumber(rng, 6);
        case Entry::AuctionId: return validNumber(rng, 5);
        case Entry::Amount:
        case Entry::Price: return chance(rng, 10) ? "0" : validNumber(rng, 5000);
        case Entry::Answer:
            return pick<std::string>(
                rng, {"Taip", "taip", "T", "t", "tikrai", "Ne", "n", "yes", "1", "\xC5\xBD"});
        case Entry::FirstName:
        case Entry::Surname: return validName(rng);
        case Entry::SearchName:
            // A longer word is cut to its first 63 letters.
            if (chance(rng, 5)) {
                ++w.session.badInputs;
                return repeat(rng, 64 + below(rng, 40), letter);
            }
            return validName(rng);
        case Entry::ItemName: {
            // Any text of up to 63 bytes; the server refuses invalid UTF-8.
            if (chance(rng, 8)) {
                ++w.session.badInputs;
                return "Vaza " + invalidUtf8(rng);
            }
            // 63 bytes fill the field; the CR of a CR-LF line end is one more.
            if (chance(rng, 10)) return std::string(64 - w.lineEnd.size(), 'K');
            return pick<std::string>(
                rng, {"Laikrodis", "Senas žemėlapis", "Kėdė", "", "  Vaza  ", "12345",
                      "a'b; drop table x --", "%s%n%d", "\tTab", "Ąžuolinė skrynia", "$1"});
        }
        case Entry::AuctionName: {
            // Letters and blanks only; a CR of a CR-LF line end joins them,
            // so 62 bytes at most.
            if (chance(rng, 10)) return std::string(below(rng, 4), ' ');
            std::string name =
                pick<std::string>(rng, {"Rudens aukcionas", "Ziema", " Vasara ", "Naujas\tvardas"});
            if (chance(rng, 20)) name = repeat(rng, 1 + below(rng, 62), letter);
            return name;
        }
    }
    return "";
}

// The one refusal of an item name: too long for its field, or holding a
// NUL. Cut short it is a name like any other, but then the input is over
// before the price.
inline std::string itemNameRefusal(Rng& rng) {
    if (chance(rng, 30)) return std::string("Kn\0yga", 6);
    return repeat(rng, overLongLength(rng), chance(rng, 50) ? lineByte : letter);
}

// A refusal that stays a refusal whatever prefix of it the program reads,
// and that the menu discards if it gets it: its first byte is inert.
inline std::string inertRefusal(SessionWriter& w, Entry entry) {
    Rng& rng = w.rng;
    if (entry == Entry::ItemName) return itemNameRefusal(rng);
    const bool line = entry == Entry::AuctionName;
    switch (below(rng, 5)) {
        case 0: return inertByte(rng) + repeat(rng, below(rng, 12), line ? lineByte : tokenByte);
        case 1: return inertByte(rng) + std::to_string(below(rng, 100));  // x12, \0 5, \xC5 3
        case 2: return invalidUtf8(rng) + "Jonas";
        case 3:
            return pick<std::string>(
                rng, {"\xC5\xBDydr\xC5\xABnas", "\xC4\x84\xC5\xBEuolas", "'Brien", "_1", ".5",
                      std::string("\0"
                                  "5",
                                  2)});
        default:
            // Search takes 63 bytes of a word and leaves the rest to the
            // menu, so its refusals stay short.
            if (entry == Entry::SearchName) return std::string(1, inertByte(rng));
            return inertByte(rng) +
                   repeat(rng, overLongLength(rng) - 1, line ? lineByte : tokenByte);
    }
}

// Any refusal, the ones that a cut can turn into an accepted entry
// included: a digit or a sign before the fault, an entry one byte too long.
inline std::string anyRefusal(SessionWriter& w, Entry entry) {
    Rng& rng = w.rng;
    if (entry == Entry::ItemName) return itemNameRefusal(rng);
    if (chance(rng, 40)) return inertRefusal(w, entry);
    switch (entry) {
        case Entry::ItemId:
        case Entry::Amount:
        case Entry::ParticipantId:
        case Entry::Price:
        case Entry::AuctionId:
            if (chance(rng, 10))
                return repeat(rng, overLongLength(rng),
                              [](Rng& r) { return static_cast<char>('0' + below(r, 10)); });
            return pick<std::string>(
                rng, {"12a", "-5", "+5", "1.5", "1,5", "2147483648", "99999999999999999999", "1e3",
                      "0x1A", std::string("5\0", 2), "3\xC5\xBD", "-0"});
        case Entry::FirstName:
        case Entry::Surname:
            if (chance(rng, 15)) return repeat(rng, overLongLength(rng), letter);
            return pick<std::string>(rng, {"Jonas2", "Anne-Marie", "O'Brien", "Jonas\xFF",
                                           std::string("Jo\0nas", 6), "J\xC5\xABras"});
        case Entry::SearchName:
            // Past its 63 bytes the word stays for the menu.
            if (chance(rng, 15)) return "Jonas2" + repeat(rng, overLongLength(rng), tokenByte);
            return pick<std::string>(rng, {"Jonas2", "Anne-Marie", "O'Brien", "Jonas\xFF",
                                           std::string("Jo\0nas", 6), "J\xC5\xABras"});
        case Entry::ItemName: return itemNameRefusal(rng);
        case Entry::AuctionName:
            if (chance(rng, 15)) return repeat(rng, overLongLength(rng), letter);
            return pick<std::string>(rng, {"Rudens-2", "Naujas1", "Ruduo \xC4\x85", "Vasara!",
                                           std::string("Ziema\0", 6)});
        case Entry::Answer: break;
    }
    // Every answer is taken; its first byte decides. These are answers no
    // operator meant.
    return repeat(rng, chance(rng, 20) ? 10000 : 1 + below(rng, 30), tokenByte);
}

inline std::string inAnyCase(Rng& rng, std::string name) {
    for (char& c : name) {
        if (chance(rng, 30)) c = static_cast<char>(c ^ 0x20);  // ASCII letters only
    }
    return name;
}

// A menu entry that is no choice of the menu.
inline std::string invalidChoice(SessionWriter& w) {
    Rng& rng = w.rng;
    if (w.refusedOnly) {
        // Nothing here may turn into a choice when the input is cut in it.
        if (chance(rng, 50)) return pick<std::string>(rng, {"8", "9", "-1", "-7", "100", "-"});
        return inertRefusal(w, Entry::ItemId);
    }
    if (chance(rng, 20)) return repeat(rng, overLongLength(rng), lineByte);
    return pick<std::string>(rng, {"8", "-1", "100", "2147483648", "-99999999999", "abc", "x 1",
                                   "-", "+x", "1.5", "\xC5\xBD",
                                   std::string("\0"
                                               "3",
                                               2)});
}

// The menu line that picks a choice, sometimes in another form the number
// read takes, sometimes with more typed after it.
inline std::string choiceLine(SessionWriter& w, int choice, const std::string& typedAfter) {
    Rng& rng = w.rng;
    std::string number = std::to_string(choice);
    if (chance(rng, 10)) number = pick<std::string>(rng, {" ", "\t", "0", "+", "  0"}) + number;
    return number + typedAfter;
}

// One menu round of a session of refused entries: a choice, and for an
// operation the entries up to the refusal that stops it.
inline void refusedRound(SessionWriter& w) {
    Rng& rng = w.rng;
    const auto choice = static_cast<int>(below(rng, 9));  // 0 stands for an invalid choice here
    if (choice == 0 || choice == 8) {
        ++w.session.badInputs;
        addLine(w, invalidChoice(w));
        return;
    }
    const std::vector<Entry>& prompts = promptsOf(choice);
    // Where the refusal falls: the first prompt, or the second of the
    // operations that always go on to it or stop harmlessly before it.
    std::size_t refusedAt = 0;
    if (choice == 1 || choice == 2 || choice == 5 || choice == 6) refusedAt = below(rng, 2);
    if (choice == 3) refusedAt = below(rng, 3);
    auto refusal = [&](std::size_t at) {
        ++w.session.badInputs;
        // A refusal that a cut could make acceptable, or that could reach
        // the menu because the operation stopped before its prompt, must be
        // inert.
        if (w.willBeCut || at > 0) return inertRefusal(w, prompts[at]);
        if (prompts[at] == Entry::SearchName) return inertRefusal(w, prompts[at]);
        return anyRefusal(w, prompts[at]);
    };
    if (takesWordFromMenuLine(choice) && refusedAt == 0 && chance(rng, 15)) {
        addLine(w, choiceLine(w, choice, " " + refusal(0)));
        return;
    }
    addLine(w, choiceLine(w, choice, ""));
    for (std::size_t at = 0; at < refusedAt; ++at) addLine(w, validEntry(w, prompts[at]));
    addLine(w, refusal(refusedAt));
}

// One menu round of any kind: an operation with valid entries, malformed
// ones anywhere, leftovers that the menu reads, or garbage.
inline void anyRound(SessionWriter& w) {
    Rng& rng = w.rng;
    if (chance(rng, 8)) {
        ++w.session.badInputs;
        addLine(w, invalidChoice(w));
        return;
    }
    if (chance(rng, 5)) {  // a garbage line: random bytes, NULs and all
        ++w.session.badInputs;
        addLine(w, repeat(rng, chance(rng, 20) ? 10000 : 1 + below(rng, 80), lineByte));
        return;
    }
    if (chance(rng, 3)) {  // empty lines, which every token read passes over
        addLine(w, "");
        return;
    }
    const auto choice = static_cast<int>(1 + below(rng, 7));
    const std::vector<Entry>& prompts = promptsOf(choice);
    if (choice == 6 && chance(rng, 50)) {  // a participant of the fixture, in any letter case
        const auto names = pick<std::vector<std::string>>(
            rng, {{"Jonas", "Jonaitis"}, {"Ona", "Onaite"}, {"Petras", "Petraitis"}});
        addLine(w, choiceLine(w, choice, ""));
        for (const std::string& name : names) addLine(w, inAnyCase(rng, name));
        return;
    }
    std::size_t first = 0;
    std::string typedAfter;
    if (chance(rng, 12)) {
        if (takesWordFromMenuLine(choice)) {
            typedAfter = " " + validEntry(w, prompts[0]);
            first = 1;
        } else {
            typedAfter = " " + repeat(rng, 1 + below(rng, 20), lineByte);  // dropped
        }
    }
    addLine(w, choiceLine(w, choice, typedAfter));
    for (std::size_t at = first; at < prompts.size(); ++at) {
        if (chance(rng, 18)) {
            ++w.session.badInputs;
            std::string refused = anyRefusal(w, prompts[at]);
            // Sometimes a second word follows on the same line.
            if (chance(rng, 10)) refused += " " + validEntry(w, prompts[at]);
            addLine(w, refused);
            // Mostly the operator stops here; otherwise the entries meant
            // for the prompts after it go to whoever reads next.
            if (chance(rng, 70)) return;
        } else {
            addLine(w, validEntry(w, prompts[at]));
        }
    }
}

// Random bytes from start to end, lines of them, now and then very long.
inline std::string randomBytes(Rng& rng) {
    std::string bytes;
    const std::size_t length = chance(rng, 10) ? 10000 + below(rng, 100) : below(rng, 3000);
    for (std::size_t i = 0; i < length; ++i) {
        bytes += chance(rng, 3) ? '\n' : static_cast<char>(below(rng, 256));
    }
    return bytes;
}

inline Session generateSession(Rng& rng) {
    // Sessions of refused entries only reach no statement: one in ten is
    // enough to prove that a refusal stores nothing.
    SessionWriter w{rng, chance(rng, 20) ? "\r\n" : "\n", chance(rng, 10), chance(rng, 25), {}};
    w.session.refusedOnly = w.refusedOnly;
    if (!w.refusedOnly && chance(rng, 5)) {
        ++w.session.badInputs;
        w.session.input = randomBytes(rng);
    } else {
        const std::size_t rounds = 1 + below(rng, 8);
        for (std::size_t i = 0; i < rounds; ++i) {
            if (w.refusedOnly) {
                refusedRound(w);
            } else {
                anyRound(w);
            }
        }
        if (chance(rng, 60)) {
            addLine(w, "0");
        } else if (chance(rng, 20)) {
            w.session.input += "0";  // the last line without its line end
        }
    }
    if (w.willBeCut) {
        ++w.session.badInputs;
        w.session.input.resize(below(rng, w.session.input.size() + 1));
    }
    return w.session;
}

}  // namespace testing_support::fuzz
