/*
 * Draws names, package paths and string literals from small fixed word tables, steered by the
 * caller's generator. Apart from the list of local names, which is built once without any draw,
 * nothing is kept between calls; the Random passed in is the shared state, and each draw moves it
 * on. An added, dropped or moved draw therefore shifts the results that follow, and editing a
 * table changes the words picked. No expression makes two unordered draws, because C++ leaves the
 * operand order of + open and the output could then differ between compilers.
 */
#include "app_names.h"

#include <cctype>
#include <cstdio>
#include <iterator>

namespace bench {

namespace {

// "label" is listed twice among the 117 entries, so it comes up twice as often as any other noun.
const char* const kNouns[] = {
    "item",     "view",     "data",    "value",   "count",    "name",     "list",   "index",   "state",
    "context",  "listener", "adapter", "manager", "request",  "response", "result", "config",  "message",
    "event",    "handler",  "task",    "cache",   "image",    "file",     "path",   "user",    "account",
    "session",  "token",    "key",     "entry",   "node",     "group",    "layout", "page",    "position",
    "size",     "width",    "height",  "color",   "text",     "title",    "label",  "button",  "dialog",
    "service",  "provider", "factory", "builder", "callback", "observer", "stream", "buffer",  "channel",
    "client",   "server",   "record",  "model",   "option",   "setting",  "filter", "query",   "cursor",
    "database", "table",    "column",  "row",     "field",    "module",   "plugin", "source",  "target",
    "track",    "player",   "media",   "audio",   "video",    "frame",    "window", "screen",  "scroll",
    "offset",   "timer",    "clock",   "date",    "time",     "duration", "delay",  "limit",   "mode",
    "type",     "kind",     "format",  "parser",  "writer",   "reader",   "loader", "store",   "queue",
    "thread",   "lock",     "error",   "status",  "progress", "network",  "socket", "address", "host",
    "port",     "url",      "header",  "body",    "content",  "payload",  "label",  "icon",    "theme",
};
const char* const kVerbs[] = {
    "get",     "set",  "is",    "has",      "on",         "create",   "update",  "handle",
    "load",    "save", "init",  "build",    "add",        "remove",   "find",    "check",
    "parse",   "to",   "read",  "write",    "apply",      "reset",    "notify",  "compute",
    "process", "show", "hide",  "start",    "stop",       "bind",     "clear",   "open",
    "close",   "send", "fetch", "register", "unregister", "dispatch", "resolve", "make",
};
const char* const kCommonMethods[] = {
    "run",     "toString", "equals",  "hashCode", "onCreate", "onClick", "onDestroy", "onResume",
    "onPause", "getView",  "getItem", "getCount", "apply",    "call",    "accept",    "invoke",
    "close",   "onStart",  "onStop",  "compare",  "iterator", "size",    "get",       "put",
};
const char* const kSuffixes[] = {
    "",        "",           "",          "Activity",   "Fragment", "Adapter",  "Manager", "Helper", "View",
    "Util",    "Impl",       "Factory",   "Listener",   "Service",  "Provider", "Builder", "Holder", "Task",
    "Handler", "Controller", "Presenter", "Repository", "Module",   "Callback", "Config",  "Utils",  "Loader",
};
const char* const kTopLevels[] = {"com/quorlex/app/", "com/quorlex/sdk/", "org/example/lib/", "net/sample/"};

// N is deduced from the array, so a table can grow without a count to update. The pointer returned
// is to a string literal and stays valid.
template <typename T, size_t N>
const char* anyOf(Random& random, T (&words)[N]) {
    return words[random.below(static_cast<uint32_t>(N))];
}

// "a", "b", ..., "z", "aa", "ab", ...: the names a shrinker gives.
std::string letters(uint32_t serial) {
    std::string name;
    // Base 26 without a zero digit, last letter first. Serial 27 gives 'b', then 27 / 26 = 1 is
    // decremented to 0 and gives 'a' in front: "ab". Without the decrement, 26 would give "ba" and
    // "aa" would never occur. Distinct serials give distinct names.
    do {
        name.insert(name.begin(), static_cast<char>('a' + serial % 26));
        serial /= 26;
    } while (serial-- > 0);
    return name;
}

std::string upperSnake(const std::string& a, const std::string& b) {
    std::string text;
    for (char ch : a + "_" + b) text += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return text;
}

}  // namespace

std::string capitalized(const std::string& word) {
    std::string text = word;
    // The cast matters because toupper is undefined for negative values other than EOF, which a
    // plain char above 0x7f can be.
    if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

std::vector<std::string> makePackages(Random& random, int count) {
    std::vector<std::string> packages;
    // Integer division: a count of 12 gives two short packages, "a/" and "b/", and ten drawn ones;
    // below 5 there are no short ones. The short ones use no draws.
    const int shrunk = count / 5;
    for (int i = 0; i < shrunk; ++i) packages.push_back(letters(static_cast<uint32_t>(i)) + "/");
    // Paths are not checked for duplicates, so the same package can appear more than once.
    while (static_cast<int>(packages.size()) < count) {
        std::string path = anyOf(random, kTopLevels);
        const int depth = random.between(1, 3);
        for (int d = 0; d < depth; ++d) path += std::string(anyOf(random, kNouns)) + "/";
        packages.push_back(path);
    }
    return packages;
}

std::vector<std::string> makeLibraryPackages(Random& random, int count, const std::string& root) {
    std::vector<std::string> packages;
    for (int i = 0; i < count; ++i) {
        std::string path = root + anyOf(random, kNouns) + "/";
        if (random.chance(0.4)) path += std::string(anyOf(random, kNouns)) + "/";
        packages.push_back(path);
    }
    return packages;
}

std::string makeClassName(Random& random, bool shrunk, int serial) {
    // Only this branch uses the serial, which makes shrunk names unique per serial. The names
    // drawn below can repeat.
    if (shrunk) return letters(static_cast<uint32_t>(serial));
    std::string name = capitalized(anyOf(random, kNouns));
    if (random.chance(0.6)) name += capitalized(anyOf(random, kNouns));
    return name + anyOf(random, kSuffixes);
}

std::string makeMethodName(Random& random, bool shrunk) {
    // Small serials dominate: "a" comes up about 28% of the time, so many shrunk methods share a
    // name.
    if (shrunk) return letters(random.geometric(3.0));
    if (random.chance(0.15)) return anyOf(random, kCommonMethods);
    std::string name = anyOf(random, kVerbs);
    name += capitalized(anyOf(random, kNouns));
    if (random.chance(0.3)) name += capitalized(anyOf(random, kNouns));
    return name;
}

std::string makeFieldName(Random& random, bool isStatic, bool shrunk) {
    if (shrunk) return letters(random.geometric(2.0));
    const std::string noun = anyOf(random, kNouns);
    // The && skips the draw for instance fields, so static and instance fields advance the
    // generator differently. Verb "get" and noun "item" give "GET_ITEM".
    if (isStatic && random.chance(0.6)) return upperSnake(anyOf(random, kVerbs), noun);
    if (random.chance(0.5))
        return "m" + capitalized(noun) + (random.chance(0.3) ? capitalized(anyOf(random, kNouns)) : "");
    return noun + (random.chance(0.3) ? capitalized(anyOf(random, kNouns)) : "");
}

const std::vector<std::string>& localNames() {
    // Initialized on the first call only; the returned reference stays valid until the program's
    // static objects are destroyed.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list = {"i",     "e",    "context", "view",  "result",   "j",
                                         "value", "name", "intent",  "index", "position", "item",
                                         "key",   "list", "count",   "data",  "text",     "listener",
                                         "size",  "k",    "builder"};
        // Nouns already in the list above, such as "view", are appended again, so the list holds
        // duplicates.
        for (const char* noun : kNouns) list.push_back(noun);
        for (const char* verb : kVerbs) {
            // Steps of 7 spread the six nouns over the table: indexes 0, 7, 14, 21, 28 and 35 give
            // "getItem", "getIndex", "getResponse", "getCache", "getToken" and "getPosition".
            for (int n = 0; n < 6; ++n)
                list.push_back(std::string(verb) + capitalized(kNouns[n * 7 % std::size(kNouns)]));
        }
        return list;
    }();
    return names;
}

std::string makeLiteral(Random& random, int serial) {
    // Both nouns are drawn before the form is chosen, even for forms that use one or none of the
    // second.
    const std::string noun = anyOf(random, kNouns);
    const std::string other = anyOf(random, kNouns);
    char number[16];
    std::snprintf(number, sizeof number, "%d", serial);
    // The weights sum to 13. A draw of 0.5 lands at 6.5, passes the first two weights of 3 and
    // falls in case 2.
    switch (random.weighted({3, 3, 3, 1, 1, 1, 1})) {
        // Every third serial leaves the number off, so those tags can coincide.
        case 0: return capitalized(noun) + capitalized(other) + (serial % 3 == 0 ? "" : number);  // log tag
        case 1: {
            const std::string verb = anyOf(random, kVerbs);
            return "Unable to " + verb + " the " + noun + " of this " + other + " (" + anyOf(random, kNouns) +
                   " " + number + "): ";
        }
        case 2: return "key_" + noun + "_" + other + "_" + number;
        case 3: return noun + ": %s, " + other + ": %d";
        case 4:
            return "https://api.example.com/v" + std::to_string(serial % 4 + 1) + "/" + noun + "/" + other;
        // A bare noun can equal a field or local name and so share its string.
        case 5: return noun;
        default: return std::string(anyOf(random, kVerbs)) + capitalized(noun) + number;
    }
}

std::string makeEncodedText(Random& random, uint32_t length) {
    std::string text;
    // Counts characters, not bytes: the result takes one to three bytes for each. All are below
    // the surrogates, so the length is also the count of UTF-16 units.
    for (uint32_t i = 0; i < length; ++i) {
        switch (random.weighted({80, 15, 3, 2})) {
            // Printable ASCII, 0x20 to 0x7e.
            case 0: text += static_cast<char>(0x20 + random.below(0x5f)); break;
            case 1: {
                // 0x80 to 0x7ff, the two-byte range: 0xe9 becomes c3 a9.
                const uint32_t c = 0x80 + random.below(0x780);
                text += static_cast<char>(0xc0 | c >> 6);
                text += static_cast<char>(0x80 | (c & 0x3f));
                break;
            }
            case 2: {
                // 0x800 to 0xd7ff: 0x20ac becomes e2 82 ac.
                const uint32_t c = 0x800 + random.below(0xd000);  // below the surrogates
                text += static_cast<char>(0xe0 | c >> 12);
                text += static_cast<char>(0x80 | (c >> 6 & 0x3f));
                text += static_cast<char>(0x80 | (c & 0x3f));
                break;
            }
            // The two-byte form of U+0000 keeps zero bytes out of the text, where they would end a
            // C string early.
            default: text += "\xc0\x80"; break;
        }
    }
    return text;
}

}  // namespace bench
