// SPDX-License-Identifier: GPL-3.0-or-later
// A batch of changes opened with BeginUpdate and closed with EndUpdate on every
// way out, for anything that batches its notices that way (object lists,
// highlighters).
#pragma once

template <class T> class TUpdateScope {
public:
    explicit TUpdateScope(T &ATarget) : FTarget(ATarget) { FTarget.BeginUpdate(); }
    ~TUpdateScope() { FTarget.EndUpdate(); }
    TUpdateScope(const TUpdateScope &) = delete;
    TUpdateScope &operator=(const TUpdateScope &) = delete;

private:
    T &FTarget;
};
