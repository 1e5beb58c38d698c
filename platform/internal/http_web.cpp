// The page's requests go through the browser's fetch: the same origin's board, bounded in time by an
// abort and in size by reading the answer a piece at a time.
#ifdef __EMSCRIPTEN__

#include "http_post.h"
#include "http_transport.h"

#include <emscripten.h>

#include <map>
#include <utility>

namespace {

// clang-format off
EM_JS(void, pageFetch,
      (int id, const char* method, const char* url, const char* body, const char* type, int ms, double maxBytes), {
          const answer = (status, text, error) => Module.ccall(
              "korvane_fetched", null, [ "number", "number", "string", "string" ], [ id, status, text, error ]);
          const controller = new AbortController();
          const timer = setTimeout(() => controller.abort(), ms);
          const post = UTF8ToString(method) === "POST";
          const options = {method : UTF8ToString(method), signal : controller.signal, cache : "no-store"};
          if (post) {
              // The strings are copied out of wasm memory before pageFetch returns: the async
              // function below runs up to its first await at once, so the URL is read while the
              // request still exists.
              options.body = UTF8ToString(body);
              options.headers = {"Content-Type" : UTF8ToString(type)};
          }
          (async () => {
              const response = await fetch(UTF8ToString(url), options);
              const reader = response.body.getReader();
              const pieces = [];
              let size = 0;
              for (;;) {
                  // Abort also rejects a pending read, so the time limit covers the body as well
                  // as the headers.
                  const {done, value} = await reader.read();
                  if (done)
                      break;
                  // Counted before the piece is kept: with a limit of 1000, pieces of 600 and 500
                  // stop the read at 1100.
                  size += value.length;
                  if (size > maxBytes) {
                      // Not awaited, and its own failure is swallowed, so the error is reported at
                      // once.
                      reader.cancel().catch(() => {});
                      return [ 0, "", "the answer is too large" ];
                  }
                  // Decoding waits for the joined bytes, because a UTF-8 character may be split
                  // between two pieces.
                  pieces.push(value);
              }
              return [ response.status, new TextDecoder().decode(await new Blob(pieces).arrayBuffer()), "" ];
          })()
              .catch((e) => [ 0, "", e && e.name === "AbortError" ? "timed out" : "offline, or the board refused to connect" ])
              .then(([ status, text, error ]) => {
                  clearTimeout(timer);
                  answer(status, text, error);
              });
      });
// clang-format on

std::map<int, std::function<void(http::Answer)>>& waiting()
{
    static std::map<int, std::function<void(http::Answer)>> requests;
    return requests;
}

} // namespace

namespace http {

// Fails at once and sends nothing; a page must use transport::send.
Answer exchange(const Request&)
{
    Answer a;
    a.error = "a page cannot wait for an answer";
    return a;
}

namespace transport {

void send(const Request& request, std::function<void(Answer)> arrived)
{
    static int lastId = 0;
    const int id = ++lastId;
    // Stored before the fetch starts, so that korvane_fetched can find the callback by its id.
    waiting()[id] = std::move(arrived);
    // Seconds become the milliseconds setTimeout expects: 20 gives 20000.
    pageFetch(id, request.method.c_str(), request.url.c_str(), request.body.c_str(),
              request.contentType.c_str(), request.seconds * 1000, static_cast<double>(request.maxBytes));
}

} // namespace transport

} // namespace http

// The page's fetch has an answer for request `id`: a status of 0 is none, and `error` says why.
extern "C" EMSCRIPTEN_KEEPALIVE void korvane_fetched(int id, int status, const char* body, const char* error)
{
    const auto at = waiting().find(id);
    // An id that is unknown or already answered is ignored, so a callback runs at most once.
    if (at == waiting().end())
        return;
    // Moved out and erased before the call, so the callback may itself send another request and
    // change the map.
    std::function<void(http::Answer)> arrived = std::move(at->second);
    waiting().erase(at);
    http::Answer a;
    // Any HTTP status counts as an answer, 404 included; only the fetch's own failures arrive as
    // 0.
    a.ok = status >= 100;
    a.status = status;
    if (a.ok)
        a.body = body ? body : "";
    else
        a.error = error && *error ? error : "no answer";
    arrived(std::move(a));
}

#endif
