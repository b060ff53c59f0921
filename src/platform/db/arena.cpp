/*
 * Implements the growth and teardown of a column arena. The destructor unmaps the memory and gives
 * its capacity back to the budget. expand picks a new capacity, checks it against the budget, maps
 * or remaps, and only then charges the budget for the added bytes.
 */
#include "platform/db/arena.h"

#include "platform/db/errors.h"

#include <sys/mman.h>

namespace pelmar::db
{

namespace
{

constexpr std::size_t kPage = 4096;
constexpr std::size_t kHuge = std::size_t(2) << 20;
constexpr std::size_t kFirst = 64 * 1024;
constexpr std::size_t kStepMax = std::size_t(64) << 20;

std::size_t roundUp(std::size_t n, std::size_t to)
{
    return (n + to - 1) / to * to;
}

} // namespace

Arena::~Arena()
{
    if (data_) {
        munmap(data_, cap_);
        if (budget_)
            budget_->used -= cap_;
    }
}

void Arena::expand(std::size_t n)
{
    // Double up to 64 MB, then grow in 64 MB steps, so the budget is charged
    // close to what is really used.
    std::size_t want = cap_ ? cap_ + (cap_ < kStepMax ? cap_ : kStepMax) : kFirst;
    if (want < size_ + n)
        want = size_ + n;
    // From 2 MiB up the size is rounded to whole 2 MiB units (3 MiB + 1 byte becomes 4 MiB); below
    // that to 4 KiB pages.
    want = roundUp(want, want >= kHuge ? kHuge : kPage);
    const std::size_t extra = want - cap_;
    // A limit of zero means no limit.
    if (budget_ && budget_->limit && budget_->used + extra > budget_->limit)
        throw OutOfMemoryError(QStringLiteral("Not enough memory for the result: it would need more than %1 MB")
                                   .arg(budget_->limit >> 20));
    // MREMAP_MAYMOVE keeps the contents but may move them, so pointers returned by earlier grow
    // calls become invalid after this.
    void* p = data_ ? mremap(data_, cap_, want, MREMAP_MAYMOVE)
                    : mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw OutOfMemoryError(QStringLiteral("Not enough memory for the result (%1 MB requested)").arg(want >> 20));
    if (want >= kHuge)
        madvise(p, want, MADV_HUGEPAGE);
    data_ = static_cast<char*>(p);
    cap_ = want;
    if (budget_)
        budget_->used += extra;
}

} // namespace pelmar::db
