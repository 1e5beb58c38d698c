/*
 * Speaks to a board over HTTP and turns its answers into checked values and short lines. A body
 * goes through readJson and then entryOf, which lets numbers through only within set ranges;
 * readTable and readEntry hand on the result or a reason. Client keeps what is shown in a Shared
 * block that requests hold only weakly, so an answer arriving after the client has gone changes no
 * state. An answered send asks for the table again, and a counter lets only the latest table
 * request be shown.
 */
#include "board.h"

#include "config.h"
#include "http_post.h"

#include <cstdio>
#include <utility>

namespace board {

namespace {

// Long enough for a board far away checking a long game; the game does not wait for it.
constexpr int sendSeconds = 20;
constexpr int askSeconds = 10;
// How long the program, closing, waits for a game still being sent.
constexpr int closingWaitMs = 5000;
// The largest answer read: a table of ten rows is under 3 kB, and a game is at most what the board
// takes, 256 kB.
constexpr size_t maxAnswerBytes = 64 * 1024;
constexpr size_t maxReplayBytes = 256 * 1024;

// The ranges a board's numbers must lie in: nothing a real board sends is near them, and a value
// outside is a sign that the answer is not a board's.
constexpr long long maxId = 1LL << 62;
constexpr long long maxRank = 1000000000000LL;
// Below 2147483647, the largest 32-bit int, so entryOf can cast a checked score without loss; a
// limit above that would break the cast.
constexpr long long maxScore = 1000000000LL;
constexpr long long maxSeconds = 24 * 3600;
constexpr long long maxDate = 4102444800LL; // 2100-01-01

std::string& runUrl()
{
    static std::string url;
    return url;
}

// A JSON value, read by a reader that takes only what a board sends: objects, arrays, strings,
// whole numbers, true, false and null, nested a few deep.
struct Json {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    long long number = 0;
    bool whole = false; // a number of at most 18 digits without a fraction or exponent
    std::string text;
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> members;

    // The first of several equal keys wins. The pointer leads into this value and lasts only as
    // long as it does; a value that is not an object has no members and gives null.
    const Json* member(const std::string& name) const
    {
        for (const auto& [key, value] : members) {
            if (key == name)
                return &value;
        }
        return nullptr;
    }
};

// Reads by recursive descent, with at_ as the one position that its methods move forward. It keeps
// a reference to the text, which must outlive it, and at_ is not reset, so a reader serves for one
// reading. After a false, `out` may be partly filled.
class JsonReader {
public:
    explicit JsonReader(const std::string& text) : s_(text) {}

    // Blanks after the value are skipped, and then the text must be used up: "{} x" fails.
    bool read(Json& out) { return value(out, 0) && (space(), at_ == s_.size()); }

private:
    // Bounds the recursion, and with it the stack. The outermost value is at depth 0, so nine
    // levels can nest and a value at depth 9 is refused.
    static constexpr int maxDepth = 8;
    static constexpr size_t maxItems = 1000;

    void space()
    {
        while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r'))
            ++at_;
    }
    bool take(char c)
    {
        space();
        if (at_ < s_.size() && s_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    // Moves on only after a full match, so a failed try for "true" leaves at_ in place for
    // "false". The caller makes sure at_ is inside the text, as compare throws for a position past
    // the end.
    bool word(const char* w)
    {
        const std::string text(w);
        if (s_.compare(at_, text.size(), text) != 0)
            return false;
        at_ += text.size();
        return true;
    }
    bool value(Json& out, int depth)
    {
        if (depth > maxDepth)
            return false;
        space();
        if (at_ >= s_.size())
            return false;
        const char c = s_[at_];
        if (c == '{')
            return object(out, depth);
        if (c == '[')
            return array(out, depth);
        if (c == '"') {
            out.kind = Json::Kind::String;
            return string(out.text);
        }
        if (c == '-' || (c >= '0' && c <= '9'))
            return number(out);
        if (word("true") || word("false")) {
            out.kind = Json::Kind::Bool;
            return true;
        }
        // A fresh Json is already Null, so only the word needs checking.
        return word("null");
    }
    bool object(Json& out, int depth)
    {
        out.kind = Json::Kind::Object;
        ++at_;
        if (take('}'))
            return true;
        do {
            std::string key;
            Json member;
            space();
            // The quote is tested before string() is called, since that steps over its first
            // character unseen. A key must follow each comma, so a comma before the closing brace
            // fails here. Member 1001 is read and then refused.
            if (at_ >= s_.size() || s_[at_] != '"' || !string(key) || !take(':') ||
                !value(member, depth + 1) || out.members.size() == maxItems)
                return false;
            out.members.emplace_back(std::move(key), std::move(member));
        } while (take(','));
        return take('}');
    }
    bool array(Json& out, int depth)
    {
        out.kind = Json::Kind::Array;
        ++at_;
        if (take(']'))
            return true;
        do {
            Json item;
            if (!value(item, depth + 1) || out.items.size() == maxItems)
                return false;
            out.items.push_back(std::move(item));
        } while (take(','));
        return take(']');
    }
    // A string's escapes are read; any character outside printable ASCII becomes '?', which no
    // check below lets through.
    bool string(std::string& out)
    {
        ++at_;
        while (at_ < s_.size() && s_[at_] != '"') {
            char c = s_[at_++];
            if (c == '\\') {
                if (at_ >= s_.size())
                    return false;
                const char e = s_[at_++];
                if (e == 'u') {
                    if (at_ + 4 > s_.size())
                        return false;
                    at_ += 4;
                    c = '?';
                } else {
                    c = e == '"' || e == '\\' || e == '/' ? e : '?';
                }
            } else if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) {
                // Works byte by byte, so a two-byte UTF-8 letter becomes two question marks.
                c = '?';
            }
            out += c;
        }
        if (at_ >= s_.size())
            return false;
        ++at_;
        return true;
    }
    // Gathers at most 18 digits, which keeps n below 10^18 and within a long long; further digits
    // are only counted and make `whole` false. "12.5" leaves number at 12 with `whole` false, so
    // look at `whole` before trusting `number`.
    bool number(Json& out)
    {
        out.kind = Json::Kind::Number;
        const size_t begin = at_;
        const bool negative = s_[at_] == '-';
        if (negative)
            ++at_;
        int digits = 0;
        long long n = 0;
        while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') {
            if (digits < 18)
                n = n * 10 + (s_[at_] - '0');
            ++digits;
            ++at_;
        }
        if (digits == 0)
            return false;
        out.whole = digits <= 18;
        // A fraction or an exponent is read past, and makes the number no whole one.
        while (at_ < s_.size() && (s_[at_] == '.' || s_[at_] == 'e' || s_[at_] == 'E' || s_[at_] == '+' ||
                                   s_[at_] == '-' || (s_[at_] >= '0' && s_[at_] <= '9'))) {
            out.whole = false;
            ++at_;
        }
        out.number = negative ? -n : n;
        return at_ > begin;
    }

    const std::string& s_;
    size_t at_ = 0;
};

// Sets `out` only on success and `error` only on failure. Both bounds are allowed values. A value
// of the wrong kind, such as a number in quotes, is reported as out of range; only an absent one
// is called missing.
bool wholeIn(const Json& entry, const char* name, long long low, long long high, long long& out,
             std::string& error)
{
    const Json* v = entry.member(name);
    if (!v || v->kind != Json::Kind::Number || !v->whole || v->number < low || v->number > high) {
        error = std::string("an entry's ") + name + (v ? " is out of range" : " is missing");
        return false;
    }
    out = v->number;
    return true;
}

bool validInitials(const std::string& text)
{
    if (text.empty() || text.size() > 3)
        return false;
    for (char c : text) {
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' '))
            return false;
    }
    return true;
}

// The chain of tests stops at the first bad field, so `error` names that one. Members not asked
// for here are ignored, so extra ones do no harm to an entry.
std::optional<Entry> entryOf(const Json& v, std::string& error)
{
    if (v.kind != Json::Kind::Object) {
        error = "an entry is not an object";
        return std::nullopt;
    }
    Entry e;
    long long score = 0, seconds = 0;
    if (!wholeIn(v, "id", 1, maxId, e.id, error) || !wholeIn(v, "rank", 1, maxRank, e.rank, error) ||
        !wholeIn(v, "score", 0, maxScore, score, error) ||
        !wholeIn(v, "seconds", 0, maxSeconds, seconds, error) ||
        !wholeIn(v, "date", 0, maxDate, e.date, error))
        return std::nullopt;
    const Json* initials = v.member("initials");
    if (!initials || initials->kind != Json::Kind::String || !validInitials(initials->text)) {
        error = "an entry's initials are not one to three of A-Z, 0-9 and blank";
        return std::nullopt;
    }
    e.initials = initials->text;
    e.score = static_cast<int>(score);
    e.seconds = static_cast<int>(seconds);
    return e;
}

// Requests carry the same size limit, but readTable and readEntry can be handed a text from
// anywhere, so it is tested here too. The result owns its strings and does not depend on `body`
// afterwards.
std::optional<Json> readJson(const std::string& body, std::string& error)
{
    if (body.size() > maxAnswerBytes) {
        error = "the answer is too large";
        return std::nullopt;
    }
    Json v;
    if (!JsonReader(body).read(v)) {
        error = "the answer is not JSON";
        return std::nullopt;
    }
    return v;
}

// The `"error":"..."` of an answer, cut short and with nothing but plain characters.
std::string errorOf(const std::string& body)
{
    std::string unread;
    const std::optional<Json> v = readJson(body, unread);
    const Json* e = v ? v->member("error") : nullptr;
    if (!e || e->kind != Json::Kind::String)
        return {};
    return e->text.size() > 80 ? e->text.substr(0, 80) + "..." : e->text;
}

// Flushed so that the line appears at once even when standard output is a pipe.
void say(const std::string& line)
{
    std::printf("korvane: %s\n", line.c_str());
    std::fflush(stdout);
}

} // namespace

void setRunUrl(std::string url)
{
    runUrl() = std::move(url);
}

// The setting is read afresh on each call, but only while no run URL is set; setRunUrl with an
// empty text brings the setting back into force.
std::string url()
{
    if (!runUrl().empty())
        return runUrl();
    Config config("Korvane", Config::User);
    config.setGroup("Settings");
    return config.readEntry("Board").bytes();
}

std::string ordinal(long long rank)
{
    // The last two digits are looked at first, because 11 to 13 take TH whatever their last digit:
    // 112 gives 112TH, but 122 gives 122ND.
    const long long tens = rank % 100, ones = rank % 10;
    const char* suffix = tens >= 11 && tens <= 13 ? "TH"
                         : ones == 1              ? "ST"
                         : ones == 2              ? "ND"
                         : ones == 3              ? "RD"
                                                  : "TH";
    return std::to_string(rank) + suffix;
}

std::optional<std::vector<Entry>> readTable(const std::string& body, std::string& error)
{
    const std::optional<Json> v = readJson(body, error);
    if (!v)
        return std::nullopt;
    const Json* scores = v->member("scores");
    if (!scores || scores->kind != Json::Kind::Array) {
        error = "the answer holds no table";
        return std::nullopt;
    }
    if (scores->items.size() > static_cast<size_t>(worldRows)) {
        error = "the table has more rows than were asked for";
        return std::nullopt;
    }
    std::vector<Entry> rows;
    for (const Json& item : scores->items) {
        std::optional<Entry> e = entryOf(item, error);
        if (!e)
            return std::nullopt;
        // Equal ranks may follow each other; only a drop is refused, such as 3 after 4.
        if (!rows.empty() && e->rank < rows.back().rank) {
            error = "the table's ranks are out of order";
            return std::nullopt;
        }
        rows.push_back(std::move(*e));
    }
    return rows;
}

std::optional<Entry> readEntry(const std::string& body, std::string& error)
{
    const std::optional<Json> v = readJson(body, error);
    if (!v)
        return std::nullopt;
    return entryOf(*v, error);
}

// The order of the tests matters: 503 must be caught as busy before the test for 500 and above
// takes it. What is left, such as 400, is a refusal. A 500 whose error is "disk full" gives "the
// board failed (500: disk full); the game is kept here".
std::string describeAnswer(bool reached, int status, const std::string& body, const std::string& error)
{
    if (!reached)
        return "the board cannot be reached (" + error + "); the game is kept here";
    if (status == 429 || status == 503)
        return "the board is busy; the game is kept here";
    std::string unread;
    if (status == 201 || status == 200) {
        if (const std::optional<Entry> e = readEntry(body, unread))
            return "WORLD " + ordinal(e->rank);
        return "the board's answer cannot be read (" + unread + "); the game is kept here";
    }
    const std::string why = errorOf(body);
    // A board that fails on its own side has judged nothing: the game may be sent again later.
    if (status >= 500)
        return "the board failed (" + std::to_string(status) + (why.empty() ? "" : ": " + why) +
               "); the game is kept here";
    return "the board refused the game (" + std::to_string(status) + (why.empty() ? "" : ": " + why) + ")";
}

// Takes the same steps in the same order as describeAnswer; change both together, or the overlay
// and standard output will disagree about one answer.
std::string overlayLine(bool reached, int status, const std::string& body)
{
    if (!reached)
        return "BOARD NOT REACHED: GAME KEPT HERE";
    if (status == 429 || status == 503)
        return "BOARD BUSY: GAME KEPT HERE";
    std::string unread;
    if (status == 201 || status == 200) {
        if (const std::optional<Entry> e = readEntry(body, unread))
            return "WORLD " + ordinal(e->rank);
        return "BAD ANSWER: GAME KEPT HERE";
    }
    if (status >= 500)
        return "BOARD FAILED: GAME KEPT HERE";
    return "THE BOARD REFUSED THE GAME";
}

// Owned by the client, while requests under way carry weak pointers. A callback that can lock its
// pointer knows the state still exists, and the lock keeps it until the callback ends.
struct Client::Shared {
    std::string url;
    World world;
    std::function<void()> changed;
    int sending = 0;    // games sent whose answer has not come
    unsigned asked = 0; // the table's requests, counted: only the latest one's answer shows
    void tell() const
    {
        if (changed)
            changed();
    }
};

namespace {

// Rows already shown stay until the answer comes, so asking again does not blank the table. The
// change to Asking is not told here; a caller that needs a redraw has to see to it.
void askForTable(const std::shared_ptr<Client::Shared>& shared)
{
    // Each request remembers its own number. If request 1 is answered after request 2 went out, 1
    // no longer equals the count of 2 and the late answer is dropped, good or bad.
    const unsigned asked = ++shared->asked;
    if (shared->world.rows.empty()) {
        shared->world.state = World::State::Asking;
        shared->world.why = "ASKING THE BOARD...";
    }
    http::Request r;
    r.url = shared->url + "/api/scores?limit=" + std::to_string(worldRows);
    r.seconds = askSeconds;
    r.maxBytes = maxAnswerBytes;
    http::start(r, [weak = std::weak_ptr<Client::Shared>(shared), asked](const http::Answer& a) {
        const std::shared_ptr<Client::Shared> s = weak.lock();
        if (!s || asked != s->asked)
            return;
        std::string error = a.error;
        std::optional<std::vector<Entry>> rows;
        if (a.ok && a.status != 200)
            error = "it answered " + std::to_string(a.status);
        else if (a.ok)
            rows = readTable(a.body, error);
        if (rows) {
            s->world.state = World::State::Shown;
            s->world.rows = std::move(*rows);
            s->world.why = s->world.rows.empty() ? "NO GAMES YET" : "";
        } else {
            s->world.state = World::State::Failed;
            s->world.rows.clear();
            s->world.why = a.ok ? "BAD ANSWER FROM THE BOARD" : "BOARD NOT REACHED";
            say("the board's table cannot be shown: " + error);
        }
        s->tell();
    });
}

} // namespace

Client::Client(std::string url) : shared_(std::make_shared<Shared>())
{
    shared_->url = std::move(url);
    // Request paths begin with a slash, so trailing ones are dropped here. The empty test comes
    // first because back() needs a character.
    while (!shared_->url.empty() && shared_->url.back() == '/')
        shared_->url.pop_back();
}

// `changed` is cleared before settle(), since an answer taken in while waiting would otherwise
// still call it. shared_ lives until this body is done, so such an answer can lock it and lower
// `sending`; a count left above zero means an answer is still out.
Client::~Client()
{
    // Nothing is told any more: what it would tell is going too.
    shared_->changed = {};
    // A page cannot wait; its answer is still said when it comes.
    if (shared_->sending == 0 || !http::canWait())
        return;
    http::settle(closingWaitMs);
    if (shared_->sending > 0)
        say("the board did not answer in time; the game is kept here");
}

void Client::setChanged(std::function<void()> changed)
{
    shared_->changed = std::move(changed);
}

// A reference to the live state, which later calls and answers change in place; it must not be
// kept beyond the client.
const World& Client::world() const
{
    return shared_->world;
}

void Client::refresh()
{
    askForTable(shared_);
}

// Each call adds one to `sending` and its callback takes one off, a balance the destructor relies
// on. The new line is set without tell(), so it is up to the caller to redraw before the answer
// comes.
void Client::send(std::string replay)
{
    ++shared_->sending;
    shared_->world.line = "SENDING THE GAME...";
    http::Request r;
    r.method = "POST";
    r.url = shared_->url + "/api/games";
    r.body = std::move(replay);
    r.seconds = sendSeconds;
    r.maxBytes = maxAnswerBytes;
    http::start(r, [weak = std::weak_ptr<Shared>(shared_)](const http::Answer& a) {
        // Comes before the lock, so the outcome is reported even when the client has gone.
        say(describeAnswer(a.ok, a.status, a.body, a.error));
        const std::shared_ptr<Shared> s = weak.lock();
        if (!s)
            return;
        --s->sending;
        s->world.line = overlayLine(a.ok, a.status, a.body);
        std::string unread;
        // An answer without a full entry leaves sentId as it was, so the mark of an earlier game
        // stays.
        if (const std::optional<Entry> e = a.ok ? readEntry(a.body, unread) : std::nullopt)
            s->world.sentId = e->id;
        // The table as it stands with the game on it.
        if (a.ok)
            askForTable(s);
        s->tell();
    });
}

// `watch` moves into the callback and runs only for status 200 with the client's state still
// there. What it returns becomes the line, so an empty text clears the "FETCHING" one.
void Client::fetchGame(long long id, std::function<std::string(const std::string& replay)> watch)
{
    shared_->world.line = "FETCHING THE GAME...";
    http::Request r;
    r.url = shared_->url + "/api/games/" + std::to_string(id);
    r.seconds = askSeconds;
    r.maxBytes = maxReplayBytes;
    http::start(r, [weak = std::weak_ptr<Shared>(shared_), watch = std::move(watch)](const http::Answer& a) {
        const std::shared_ptr<Shared> s = weak.lock();
        if (!s)
            return;
        if (a.ok && a.status == 200) {
            s->world.line = watch(a.body);
        } else {
            s->world.line = a.ok ? "THE BOARD HAS NO SUCH GAME" : "BOARD NOT REACHED";
            say("the game cannot be fetched from the board: " +
                (a.ok ? "it answered " + std::to_string(a.status) : a.error));
        }
        s->tell();
    });
}

} // namespace board
