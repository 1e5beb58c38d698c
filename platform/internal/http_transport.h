#pragma once

#include "http_post.h"

// How a request travels: over a socket on a thread of its own (http_post.cpp), or by the page's fetch
// (http_web.cpp). `arrived` may be called on any thread, once.
namespace http::transport {

void send(const Request& request, std::function<void(Answer)> arrived);

} // namespace http::transport
