// The borrow flag every Python object of the module carries: any number of
// calls may read an object at once, a call that changes it needs it alone.
#pragma once

#include <atomic>
#include <cstdint>

namespace zorq::py {

class BorrowFlag {
public:
    BorrowFlag() = default;
    // A copied or moved object starts unborrowed.
    BorrowFlag(const BorrowFlag&) {}
    BorrowFlag& operator=(const BorrowFlag&) { return *this; }

    bool try_shared();
    void release_shared() { state_.fetch_sub(1); }
    bool try_exclusive();
    void release_exclusive() { state_.store(0); }

private:
    static constexpr std::int64_t kExclusive = -1;
    std::atomic<std::int64_t> state_{0};  // readers, or kExclusive
};

// Raises RuntimeError "Already mutably borrowed" when the object is being changed.
class SharedBorrow {
public:
    explicit SharedBorrow(BorrowFlag& flag);
    ~SharedBorrow() { flag_.release_shared(); }
    SharedBorrow(const SharedBorrow&) = delete;
    SharedBorrow& operator=(const SharedBorrow&) = delete;

private:
    BorrowFlag& flag_;
};

// Raises RuntimeError "Already borrowed" when any other call holds the object.
class ExclusiveBorrow {
public:
    explicit ExclusiveBorrow(BorrowFlag& flag);
    ~ExclusiveBorrow() { flag_.release_exclusive(); }
    ExclusiveBorrow(const ExclusiveBorrow&) = delete;
    ExclusiveBorrow& operator=(const ExclusiveBorrow&) = delete;

private:
    BorrowFlag& flag_;
};

}  // namespace zorq::py
