#pragma once

#include <QString>

// The Host field of a run: "host" or "host:port". The port follows the last
// colon of a name or IPv4 address; an IPv6 literal is written in brackets,
// with or without a port ("[::1]:2121", "[::1]"). A text with several colons
// and no brackets is taken as a bare IPv6 literal without a port. Blanks
// around the text are ignored.
struct THostField {
    QString Host;
    int Port = 0;   // 0: none given, the component's default applies

    // Raises Exception with a message naming the text when it has no host
    // name, an unclosed bracket, or a port that is not a number from 1 to
    // 65535.
    static THostField Parse(const QString& text);
};
