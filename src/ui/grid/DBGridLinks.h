// SPDX-License-Identifier: GPL-3.0-or-later
// When a grid cell's text is a link and how it is opened. A text is a link only
// when the whole of it is one URL that carries one of the link markers; web and
// mail links open at once, a mail link with a query (which can attach files)
// and every other scheme (files, shares, custom handlers) only after the user
// agreed to the link shown whole. Links go to the desktop's URL handler, never to a
// shell. Used by the data grid; main thread.
#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace GridLinks {

enum class TLinkKind {
    lkNone, // not a link
    lkOpen, // http, https or mailto without a query: opened directly
    lkAsk,  // any other link: opened only when confirmed
};

struct TLinkTarget {
    TLinkKind Kind = TLinkKind::lkNone;
    QUrl Url;
};

// Whether the text carries a link marker: it starts with two backslashes, or its
// lower-case form contains "://", "www.", "mailto:", "callto:" or "notes:".
bool HasLinkMarker(const QString &AText);
// The link a cell text stands for: a text with a marker that, trimmed, parses
// as exactly one URL with a scheme (a "www." name is taken as http, a "\\server"
// path as a file URL).
TLinkTarget Classify(const QString &AText);

} // namespace GridLinks

// Opens links; both hooks are replaceable so that tests never launch anything.
// Open defaults to QDesktopServices::openUrl, Confirm to a question box.
class TLinkOpener {
public:
    TLinkOpener();

    // True when the text was a link and was handed to Open.
    bool OpenLink(const QString &AText) const;

    std::function<bool(const QUrl &)> Open;
    std::function<bool(const QUrl &)> Confirm;
};
