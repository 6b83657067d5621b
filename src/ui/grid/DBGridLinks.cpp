// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/grid/DBGridLinks.h"

#include "ui/forms/Korrin.MessageDlg.h"

#include <QDesktopServices>

namespace {

bool HasBreak(const QString &AText)
{
    // Callers pass trimmed text, so a blank found here lies inside it and means more than one
    // word.
    for (const QChar c : AText) {
        if (c.isSpace() || c.category() == QChar::Other_Control) {
            return true;
        }
    }
    return false;
}

QUrl ParseUrl(const QString &AText)
{
    if (AText.startsWith(QStringLiteral("\\\\"))) {
        QString path = AText;
        // With forward slashes, fromLocalFile reads the first part as the host: \\server\docs
        // gives host server and path /docs.
        path.replace(u'\\', u'/');
        // Two backslashes with no server name after them give an empty, invalid URL, which
        // Classify rejects.
        if (path.size() < 3 || path.at(2) == u'/') {
            return {};
        }
        return QUrl::fromLocalFile(path);
    }
    if (AText.startsWith(QStringLiteral("www."), Qt::CaseInsensitive)) {
        // Strict mode makes a malformed address invalid instead of repairing it.
        return QUrl(QStringLiteral("http://") + AText, QUrl::StrictMode);
    }
    return QUrl(AText, QUrl::StrictMode);
}

} // namespace

namespace GridLinks {

bool HasLinkMarker(const QString &AText)
{
    if (AText.startsWith(QStringLiteral("\\\\"))) {
        return true;
    }
    // A marker may stand anywhere, so a match only means the text is worth parsing; Classify
    // decides.
    for (const char *marker : {"://", "www.", "mailto:", "callto:", "notes:"}) {
        if (AText.contains(QLatin1String(marker), Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

TLinkTarget Classify(const QString &AText)
{
    // Tested before trimming, so a share path with a blank in front does not count as starting
    // with backslashes.
    if (!HasLinkMarker(AText)) {
        return {};
    }
    const QString text = AText.trimmed();
    if (text.isEmpty() || HasBreak(text)) {
        return {};
    }
    const QUrl url = ParseUrl(text);
    // A one-letter scheme is a drive letter, not a URL.
    if (!url.isValid() || url.scheme().size() < 2) {
        return {};
    }
    // QUrl gives the scheme in lower case, so the plain comparisons below also match HTTP or
    // MailTo.
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        return url.host().isEmpty() ? TLinkTarget{} : TLinkTarget{TLinkKind::lkOpen, url};
    }
    if (scheme == QLatin1String("mailto")) {
        if (url.path().isEmpty()) {
            return {};
        }
        // A query can attach files or write the message: the user sees it first.
        return {url.hasQuery() ? TLinkKind::lkAsk : TLinkKind::lkOpen, url};
    }
    if (scheme == QLatin1String("file")) {
        // A share needs more than its server: \\server alone has an empty path and is no link,
        // \\server\docs is one.
        return url.path().isEmpty() || url.path() == QLatin1String("/") ? TLinkTarget{}
                                                                        : TLinkTarget{TLinkKind::lkAsk, url};
    }
    // Any other scheme needs something after it.
    if (url.host().isEmpty() && url.path().isEmpty()) {
        return {};
    }
    return {TLinkKind::lkAsk, url};
}

} // namespace GridLinks

TLinkOpener::TLinkOpener()
    : Open([](const QUrl &AUrl) { return QDesktopServices::openUrl(AUrl); }), Confirm([](const QUrl &AUrl) {
          // Only Yes agrees; any other result of the box leaves the link unopened.
          return MessageDlg(QStringLiteral("Open \"%1\" with the program the desktop chooses for it?")
                                .arg(AUrl.toDisplayString()),
                            TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) == mrYes;
      })
{
}

bool TLinkOpener::OpenLink(const QString &AText) const
{
    const GridLinks::TLinkTarget target = GridLinks::Classify(AText);
    if (target.Kind == GridLinks::TLinkKind::lkNone) {
        return false;
    }
    // A missing Confirm hook counts as a refusal, so such a link is never opened unasked.
    if (target.Kind == GridLinks::TLinkKind::lkAsk && !(Confirm && Confirm(target.Url))) {
        return false;
    }
    // The result is what Open reports, and false when no Open hook is set.
    return Open && Open(target.Url);
}
