/*
 * Keeps each borrow in one atomic counter: the number of readers, or -1 while one call holds it
 * alone; each guard raises RuntimeError from its constructor when its borrow can't be taken.
 */
#include "python/borrow.hpp"

#include "python/errors.hpp"

namespace zorq::py {

bool BorrowFlag::try_shared() {
    std::int64_t current = state_.load();
    do {
        // A failed exchange reloads current, so every retry checks again for an exclusive holder
        // before adding a reader.
        if (current == kExclusive) return false;
    } while (!state_.compare_exchange_weak(current, current + 1));
    return true;
}

bool BorrowFlag::try_exclusive() {
    std::int64_t expected = 0;
    return state_.compare_exchange_strong(expected, kExclusive);
}

SharedBorrow::SharedBorrow(BorrowFlag& flag) : flag_(flag) {
    if (!flag_.try_shared()) raise(PyExc_RuntimeError, "Already mutably borrowed");
}

ExclusiveBorrow::ExclusiveBorrow(BorrowFlag& flag) : flag_(flag) {
    if (!flag_.try_exclusive()) raise(PyExc_RuntimeError, "Already borrowed");
}

}  // namespace zorq::py
