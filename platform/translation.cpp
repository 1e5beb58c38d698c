#include "translation.h"

#include "bounded_read.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>

#ifndef KORVANE_BUILD_LOCALEDIR
#define KORVANE_BUILD_LOCALEDIR ""
#endif
#ifndef KORVANE_INSTALL_LOCALEDIR
#define KORVANE_INSTALL_LOCALEDIR ""
#endif

namespace translation {

namespace {

// The catalogues' name is the program's, given by its build; the platform serves any program.
constexpr const char* textDomain = KORVANE_TEXT_DOMAIN;
// Our catalogue is a few kilobytes; a larger file is not read at all.
constexpr std::size_t maxCatalogueBytes = 4 << 20;
constexpr uint32_t moMagic = 0x950412de;

enum class Charset { Utf8, Latin1, Ascii };

// original ("context\004text") -> translation, already in Latin-1
using Catalogue = std::unordered_map<std::string, std::string>;

struct State {
    std::string localeDir; // set for tests; replaces the two built-in folders
    bool chosen = false;   // whether `current` has been chosen from the environment
    const Catalogue* current = nullptr;
    std::map<std::string, std::unique_ptr<Catalogue>> loaded; // by file path; null when unreadable
};

State& state()
{
    static State s;
    return s;
}

bool readFile(const std::string& path, std::string& bytes)
{
    std::string ignored;
    return safe::readFile(path, maxCatalogueBytes, bytes, ignored) && !bytes.empty();
}

// Reads the 32-bit word at `offset` in the file's byte order; false when it lies past the end.
bool word(const std::string& file, uint64_t offset, bool swapped, uint32_t& out)
{
    if (offset > file.size() || file.size() - offset < 4)
        return false;
    const auto* p = reinterpret_cast<const unsigned char*>(file.data() + offset);
    out = swapped ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3])
                  : (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
    return true;
}

// String `index` of the table at `table`: its length and offset, both checked against the file.
bool entry(const std::string& file, uint64_t table, uint32_t index, bool swapped, std::string& out)
{
    uint32_t length = 0, offset = 0;
    if (!word(file, table + uint64_t(index) * 8, swapped, length) ||
        !word(file, table + uint64_t(index) * 8 + 4, swapped, offset))
        return false;
    if (offset > file.size() || file.size() - offset < length)
        return false;
    out.assign(file, offset, length);
    return true;
}

Charset charsetOf(const std::string& header)
{
    size_t at = header.find("charset=");
    if (at == std::string::npos)
        return Charset::Ascii;
    std::string name;
    for (size_t i = at + 8; i < header.size() && header[i] != '\n' && header[i] != ' ' && header[i] != ';';
         ++i)
        name += static_cast<char>(header[i] >= 'a' && header[i] <= 'z' ? header[i] - 32 : header[i]);
    if (name == "UTF-8" || name == "UTF8")
        return Charset::Utf8;
    if (name == "ISO-8859-1" || name == "ISO_8859-1" || name == "LATIN1" || name == "ISO8859-1")
        return Charset::Latin1;
    return Charset::Ascii;
}

// Characters the font cannot show (beyond Latin-1, or broken sequences) become '?'.
std::string toLatin1(const std::string& in, Charset charset)
{
    if (charset == Charset::Latin1)
        return in;
    std::string out;
    out.reserve(in.size());
    const auto* s = reinterpret_cast<const unsigned char*>(in.data());
    size_t n = in.size();
    for (size_t i = 0; i < n;) {
        unsigned char c = s[i];
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        if (charset == Charset::Ascii) {
            out += '?';
            ++i;
            continue;
        }
        int extra = c >= 0xf0 && c < 0xf5 ? 3 : c >= 0xe0 ? 2 : c >= 0xc2 && c < 0xe0 ? 1 : -1;
        if (c >= 0xf5)
            extra = -1;
        uint32_t code = extra == 1 ? c & 0x1f : extra == 2 ? c & 0x0f : c & 0x07;
        bool valid = extra > 0 && n - i > static_cast<size_t>(extra);
        for (int k = 1; valid && k <= extra; ++k) {
            if ((s[i + k] & 0xc0) != 0x80)
                valid = false;
            else
                code = code << 6 | (s[i + k] & 0x3f);
        }
        // Overlong forms would smuggle in control characters (even NUL) under another name.
        if (valid && ((extra == 2 && code < 0x800) || (extra == 3 && code < 0x10000)))
            valid = false;
        if (!valid) {
            out += '?';
            ++i;
            continue;
        }
        out += code <= 0xff ? static_cast<char>(code) : '?';
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

// A GNU .mo file, trusting none of its numbers; null when it is not one.
std::unique_ptr<Catalogue> loadCatalogue(const std::string& path)
{
    std::string file;
    if (!readFile(path, file))
        return nullptr;
    uint32_t magic = 0;
    if (!word(file, 0, false, magic))
        return nullptr;
    bool swapped = magic != moMagic;
    uint32_t revision = 0, count = 0, originals = 0, translations = 0;
    if ((swapped && (!word(file, 0, true, magic) || magic != moMagic)) || !word(file, 4, swapped, revision) ||
        !word(file, 8, swapped, count) || !word(file, 12, swapped, originals) ||
        !word(file, 16, swapped, translations))
        return nullptr;
    // Only the major revision changes the layout we read.
    if ((revision >> 16) > 1 || uint64_t(count) * 8 > file.size())
        return nullptr;

    auto catalogue = std::make_unique<Catalogue>();
    std::vector<std::pair<std::string, std::string>> pairs;
    Charset charset = Charset::Ascii;
    for (uint32_t i = 0; i < count; ++i) {
        std::string original, translated;
        if (!entry(file, originals, i, swapped, original) ||
            !entry(file, translations, i, swapped, translated))
            return nullptr;
        // Plural entries hold "singular\0plural" and their forms likewise; the first serves.
        original.resize(std::strlen(original.c_str()));
        translated.resize(std::strlen(translated.c_str()));
        if (original.empty()) {
            charset = charsetOf(translated);
            continue;
        }
        if (!translated.empty())
            pairs.emplace_back(std::move(original), std::move(translated));
    }
    for (auto& [original, translated] : pairs)
        catalogue->emplace(std::move(original), toLatin1(translated, charset));
    return catalogue;
}

// "de_DE.UTF-8@euro" -> "de_DE", "de"; nothing for the C locale.
void addLanguage(std::vector<std::string>& out, std::string name)
{
    name = name.substr(0, name.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX" || name.find('/') != std::string::npos ||
        name.find("..") != std::string::npos)
        return;
    out.push_back(name);
    size_t underscore = name.find('_');
    if (underscore != std::string::npos && underscore > 0)
        out.push_back(name.substr(0, underscore));
}

const char* environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::vector<std::string> wantedLanguages()
{
    std::vector<std::string> languages;
    // LANGUAGE wins over the locale variables, but (as in GNU gettext) only a non-empty one.
    std::string list = environment("LANGUAGE");
    size_t begin = 0;
    while (begin <= list.size() && !list.empty()) {
        size_t end = list.find(':', begin);
        if (end == std::string::npos)
            end = list.size();
        addLanguage(languages, list.substr(begin, end - begin));
        begin = end + 1;
    }
    if (!languages.empty())
        return languages;
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = environment(variable);
        if (*value) {
            addLanguage(languages, value);
            break;
        }
    }
    return languages;
}

const Catalogue* chooseCatalogue(State& s)
{
    std::vector<std::string> dirs;
    if (!s.localeDir.empty())
        dirs.push_back(s.localeDir);
    else
        for (const char* dir : {KORVANE_BUILD_LOCALEDIR, KORVANE_INSTALL_LOCALEDIR})
            if (*dir)
                dirs.push_back(dir);
    for (const std::string& language : wantedLanguages()) {
        for (const std::string& dir : dirs) {
            std::string path = dir + "/" + language + "/LC_MESSAGES/" + textDomain + ".mo";
            auto found = s.loaded.find(path);
            if (found == s.loaded.end()) {
                // Looked at, not opened: opening a FIFO would wait for a writer.
                struct stat st;
                if (::stat(path.c_str(), &st) != 0)
                    continue;
                found = s.loaded.emplace(path, loadCatalogue(path)).first;
            }
            // A broken catalogue counts as no translation, not as a reason to look further.
            return found->second.get();
        }
    }
    return nullptr;
}

} // namespace

std::string lookup(const char* context, const char* text)
{
    if (!text)
        return {};
    State& s = state();
    // The language is read from the environment once: a running game never changes it, and a frame
    // looks up dozens of texts.
    if (!s.chosen) {
        s.current = chooseCatalogue(s);
        s.chosen = true;
    }
    if (!s.current || !*text)
        return text;
    std::string key = context && *context ? std::string(context) + '\004' + text : std::string(text);
    auto found = s.current->find(key);
    return found == s.current->end() ? std::string(text) : found->second;
}

void setLocaleDir(const std::string& dir)
{
    reset();
    state().localeDir = dir;
}

void reset()
{
    State& s = state();
    s.localeDir.clear();
    s.chosen = false;
    s.current = nullptr;
    s.loaded.clear();
}

} // namespace translation
