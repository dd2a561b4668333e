#pragma once

// Restores the default action of SIGPIPE while it lives, so a send that
// raises the signal kills the test program instead of passing unnoticed.

#include <csignal>

class DefaultSigpipe {
public:
    DefaultSigpipe() : FOld(std::signal(SIGPIPE, SIG_DFL)) {}
    ~DefaultSigpipe() { std::signal(SIGPIPE, FOld); }
    DefaultSigpipe(const DefaultSigpipe&) = delete;
    DefaultSigpipe& operator=(const DefaultSigpipe&) = delete;

private:
    void (*FOld)(int);
};
