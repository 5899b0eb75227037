#pragma once

#include <utility>

#include <unistd.h>

namespace quib {

// Owns one POSIX file descriptor and closes it when it goes out of scope.
class Deskriptor {
public:
    Deskriptor() = default;
    explicit Deskriptor(int fd) : fd_(fd) {}
    Deskriptor(const Deskriptor &) = delete;
    Deskriptor &operator=(const Deskriptor &) = delete;
    Deskriptor(Deskriptor &&anderer) noexcept : fd_(std::exchange(anderer.fd_, -1)) {}
    Deskriptor &operator=(Deskriptor &&anderer) noexcept
    {
        if (this != &anderer) {
            schliesse();
            fd_ = std::exchange(anderer.fd_, -1);
        }
        return *this;
    }
    ~Deskriptor() { schliesse(); }

    int fd() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

    // Closes now; the result of close(2) for callers that must know a write
    // reached the file (0, or -1 with errno set).
    int schliesse()
    {
        if (fd_ < 0)
            return 0;
        return ::close(std::exchange(fd_, -1));
    }

private:
    int fd_ = -1;
};

} // namespace quib
