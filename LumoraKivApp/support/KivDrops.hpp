#pragma once
// Frees large values on a thread of their own. A replaced history (a thread list, the views'
// facts, a run's outcome) is many small blocks; freeing them on the main thread holds the window
// as long as making them did.
//
// Used on its model's thread only, as the KivWorker it runs on; its destruction waits for the
// frees still running.
#include "LumoraKivApp/support/KivWorker.hpp"

#include <exception>
#include <memory>
#include <stop_token>
#include <utility>

namespace lumora {

class KivDrops {
  public:
    explicit KivDrops(QObject *model) : m_worker(model) {}

    // Takes `value` and frees it on the worker's thread.
    template <class T> void drop(T value) {
        m_worker.start([held = std::move(value)](std::stop_token) mutable { T gone = std::move(held); },
                       [] {}, [](const std::exception_ptr &) {});
    }
    // Shares `value` through `field` (replaced whole, never changed in place) and frees the value
    // it replaces here.
    template <class T> void replace(std::shared_ptr<const T> &field, T value) {
        drop(std::exchange(field, std::make_shared<const T>(std::move(value))));
    }

  private:
    KivWorker m_worker;
};

} // namespace lumora
