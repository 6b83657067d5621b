// SPDX-License-Identifier: GPL-3.0-or-later
// The registry form the find and edit targets share: factories in
// registration order, the first that knows a control makes its target.
// Filled at start-up and emptied at teardown; main thread.
#pragma once

#include <QWidget>

#include <memory>
#include <vector>

template <typename TTarget> class TTargetRegistry {
public:
    using TFactory = std::unique_ptr<TTarget> (*)(QWidget *AControl);

    void Register(TFactory AFactory)
    {
        if (AFactory != nullptr) {
            FFactories.push_back(AFactory);
        }
    }
    std::unique_ptr<TTarget> Get(QWidget *AControl) const
    {
        if (AControl == nullptr) {
            return nullptr;
        }
        for (TFactory factory : FFactories) {
            if (auto target = factory(AControl)) {
                return target;
            }
        }
        return nullptr;
    }
    void Clear() { FFactories.clear(); }

private:
    std::vector<TFactory> FFactories;
};
