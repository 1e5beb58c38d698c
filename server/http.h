#pragma once

#include "options.h"
#include "service.h"

#include <memory>
#include <string>

namespace server {

// The HTTP face of the service: the API, the page's files, and the limits on what a client may take
// (size, time, connections).
class Http {
public:
    Http(Service& service, const Options& options);
    ~Http();
    Http(const Http&) = delete;
    Http& operator=(const Http&) = delete;

    // Binds the address of the options; false with the reason when it cannot. The port actually bound
    // (for port 0) is port().
    bool bind(std::string& error);
    int port() const;
    // Answers until stop() is called from another thread or a signal's watcher.
    void run();
    void stop();

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

} // namespace server
