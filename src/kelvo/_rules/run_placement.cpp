// Placement of an overlapping run in the time before it.
//
// Overlapping instructions (register statements, frame steps, triggers, ...)
// take no time in the source: they happen where the item before them ends.
// Each issues while that item still waits and is done wait_time cycles after
// it starts. Deducting each one's wait_time from the item before it, pair by
// pair, makes every member of a run end where that item ends, and leaves no
// cycles for their issues when two latencies lie close: before a play,
// "r0 = 1" would issue 1 cycle before the end and the play's issue 2 cycles
// before it, so the play would come late by what is missing.
//
// A run is therefore placed as a whole, backwards from the point E where the
// item before it ends:
//   - the item after the run issues to take effect at E (it takes from the
//     time what the pair rule says: its overhead, a marker's irhead, nothing
//     before a head, a jump or the list end);
//   - each member starts at the latest cycle that leaves the members after
//     it their issues and has it done by E;
//   - a member whose moment is seen outside the registers and frames (a
//     trigger, a counter, a class that is not the library's own) starts
//     where it is done at E; when the members after it cannot fit behind
//     it, they and the item after the run come late by what is missing, the
//     least the source order allows; every member then goes as late as
//     that item allows, so the statements written together stay together
//     and the run is late at one place (the first one still done by E, as
//     the overlap check counts its cycles against the time before).
// The item before the run keeps its wait_time less the run's lead (the
// cycles from the first member's start to E). Where that is less than its
// own issue, the whole run comes late by the difference and keeps its
// spacing. With time enough and every member able to issue, this is what
// the pair rule gives; a value the pair rule wrote is replaced only where
// the fill it makes would change.
#include "rules.hpp"

#include <algorithm>
#include <climits>
#include <optional>

namespace rules {

namespace {

// Cycle counts far from the limits of the arithmetic below, which adds one
// count per member of a run and then the wait of the item before it (a
// kernel's wait may be days); a run of other counts keeps the pair rule's
// values.
constexpr long long largest_member_cycles = 1LL << 32;
constexpr long long largest_cycles = 1LL << 61;

std::optional<long long> cycles_in(const py::object& value, long long largest = largest_cycles) {
    std::int64_t whole = 0;
    if (!PyLong_Check(value.ptr()) || !cv::as_int64(value.ptr(), whole)) return std::nullopt;
    if (whole > largest || whole < -largest) return std::nullopt;
    return whole;
}

std::optional<long long> cycles_of(PyObject* item, const cv::Str& name, long long largest = largest_cycles) {
    return cycles_in(get(item, name), largest);
}

bool untimed(const Facts& f) { return f.is(Kind::UnfixIR) || f.is(Kind::PreIR); }

struct Member {
    long long wait, overhead;
    bool pinned;
};

// Starts of the members, counted from E, and the start of the item after them.
struct Placement {
    std::vector<long long> starts;
    long long next_start = 0;
};

// Each member at the latest start that leaves the members after it their
// issues before `next` (the start of the item after them) and has it done
// by `done_by`; with `pin`, a pinned one where it is done at E. The first
// is done by E in any case: the overlap check counts its cycles against
// what the item before the run leaves.
std::vector<long long> latest_starts(const std::vector<Member>& run, long long next, long long done_by, bool pin) {
    std::vector<long long> starts(run.size());
    for (std::size_t i = run.size(); i-- > 0;) {
        const long long by = i == 0 ? std::min(done_by, 0LL) : done_by;
        starts[i] = pin && run[i].pinned ? -run[i].wait : std::min(by - run[i].wait, next - run[i].overhead);
        next = starts[i];
    }
    return starts;
}

// Behind a pinned member that left too little room, the rest follow as soon
// as they can issue; the item after the run waits for every one of them to
// be done. Returns that item's start.
long long follow(const std::vector<Member>& run, std::vector<long long>& starts, long long taken) {
    long long issue_end = starts[0], done = LLONG_MIN;
    for (std::size_t i = 0; i < run.size(); ++i) {
        starts[i] = std::max(starts[i], issue_end);
        issue_end = starts[i] + run[i].overhead;
        done = std::max(done, starts[i] + run[i].wait);
    }
    return std::max({-taken, issue_end, done - taken});
}

Placement place(const std::vector<Member>& run, long long taken) {
    Placement placed;
    placed.starts = latest_starts(run, -taken, 0, true);
    placed.next_start = follow(run, placed.starts, taken);
    // When pinned members make the item after the run late, every member
    // goes as late as that item allows: the others need only be done by
    // then, and a late trigger comes with the item written with it rather
    // than between, so the run is late at one place. No member comes
    // earlier than before, so none of them is early.
    if (placed.next_start > -taken) {
        placed.starts = latest_starts(run, placed.next_start, placed.next_start + taken, false);
        placed.next_start = follow(run, placed.starts, taken);
    }
    return placed;
}

// Whether real_wait_time `kept` of `item` makes another fill than the one it has.
bool fill_changes(PyObject* item, long long kept, long long overhead) {
    const std::optional<long long> had = cycles_of(item, field::real_wait_time);
    return !had || std::max(0LL, *had - overhead) != std::max(0LL, kept - overhead);
}

void keep(PyObject* item, long long kept, long long overhead) {
    if (fill_changes(item, kept, overhead)) set(item, field::real_wait_time, cv::make_int(kept));
}

// What the item after a run takes from its time, as the pair rule has it:
// the item at `next` of the list of `values` (none at the list end).
std::optional<long long> taken_by(TimingValues* values, std::size_t next, const Facts* next_facts) {
    if (values == nullptr || untimed(*next_facts) || next_facts->is(Kind::IRJumpInside)) return 0;
    if (next_facts->is(Kind::FakeIR)) return cycles_of(values->item(next), field::irhead, largest_member_cycles);
    return cycles_in(values->overhead(next), largest_member_cycles);
}

// The item before a run: one of the list (`values` holds its timing) or
// the head of the block that the run opens; none at the front of a list.
struct Before {
    PyObject* item = nullptr;
    TimingValues* values = nullptr;
    std::size_t index = 0;

    py::object wait_time() const { return values ? values->wait_time(index) : get(item, field::wait_time); }
    py::object overhead() const { return values ? values->overhead(index) : get(item, field::overhead); }
};

// The run [first, last) of the list of `values`, after `before`.
void place_run(const Before& before, TimingValues& values, const ListFacts& item_facts, std::size_t first,
               std::size_t last) {
    std::vector<Member> run;
    for (std::size_t i = first; i < last; ++i) {
        const std::optional<long long> wait = cycles_in(values.wait_time(i), largest_member_cycles);
        const std::optional<long long> overhead = cycles_in(values.overhead(i), largest_member_cycles);
        if (!wait || !overhead) return;  // counts of another kind keep the pair rule's values
        run.push_back({*wait, *overhead, !item_facts[i].runs_early});
    }
    const bool at_end = last == values.size();
    const std::optional<long long> taken =
        taken_by(at_end ? nullptr : &values, last, at_end ? nullptr : &item_facts[last]);
    if (!taken) return;
    std::optional<long long> before_wait, before_overhead;
    if (before.item != nullptr) {
        before_wait = cycles_in(before.wait_time());
        before_overhead = cycles_in(before.overhead());
        if (!before_wait || !before_overhead) return;
    }
    const Placement placed = place(run, *taken);
    if (before.item != nullptr) keep(before.item, *before_wait + placed.starts[0], *before_overhead);
    for (std::size_t i = 0; i < run.size(); ++i) {
        const long long next = i + 1 < run.size() ? placed.starts[i + 1] : placed.next_start;
        keep(values.item(first + i), next - placed.starts[i], run[i].overhead);
    }
}

bool in_run(const Facts& f) { return f.is(Kind::OverlapIR) && !f.is(Kind::IRJumpInside); }

std::size_t run_end(const ListFacts& item_facts, std::size_t first) {
    std::size_t last = first;
    while (last < item_facts.size() && in_run(item_facts[last])) ++last;
    return last;
}

}  // namespace

void place_overlap_runs(TimingValues& values, const ListFacts& item_facts) {
    for (std::size_t first = 0; first < values.size();) {
        if (!in_run(item_facts[first])) {
            ++first;
            continue;
        }
        const std::size_t last = run_end(item_facts, first);
        const Before before = first > 0 ? Before{values.item(first - 1), &values, first - 1} : Before{};
        place_run(before, values, item_facts, first, last);
        first = last;
    }
}

void place_opening_run(PyObject* head, PyObject* block) {
    const std::vector<py::object> items = items_of(block, "TimingRule");
    const ListFacts item_facts(items, "TimingRule");
    if (items.empty() || !in_run(item_facts[0])) return;
    TimingValues values(items);
    place_run(Before{head}, values, item_facts, 0, run_end(item_facts, 0));
}

}  // namespace rules
