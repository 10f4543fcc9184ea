// The probe program mirrors the drive program in a straight line: it counts
// a loop's body once and both branches of an if/else block, and waits for a
// trigger once where the drive program may wait at every pass of a loop. A
// capture whose timing depends on that is refused at load, rather than
// acquired at the wrong time:
//   - a capture inside a loop or a branch;
//   - a capture that follows, in the same trigger segment, a loop or a
//     branch that takes time (a trigger wait between them makes both sides
//     start again together);
//   - a trigger wait inside a loop or a branch of a queue that captures: the
//     probe program waits for every trigger wait it holds, where the drive
//     program waits at every pass of a loop and only in the branch it takes;
//   - a capture after an end record: the drive program stops there (always,
//     or in the branch that holds it), where the probe program goes on and
//     captures.
//
// Blocks are found from the linked jumps of the drive queue: a jump back
// repeats the records from its target to itself, a jump forward skips those
// up to its target; overlapping spans make one block.
#include "assembler.hpp"

#include "errors.hpp"
#include "numerics.hpp"
#include "records.hpp"

#include <algorithm>

namespace command::assembler {

namespace {

struct Span {
    Py_ssize_t lo, hi;   // drive indices, both included
    bool loop;           // made by a jump back
    Py_ssize_t jump;     // the jump that names it
};

std::vector<Span> jump_spans(const Linked& linked) {
    std::vector<Span> spans;
    const Py_ssize_t size = PyList_GET_SIZE(linked.drive_queue.ptr());
    for (Py_ssize_t at : linked.facts.jumps) {
        py::object index = cv::get_attr(PyList_GET_ITEM(linked.drive_queue.ptr(), at), field::ins_idx);
        std::int64_t target = 0;
        if (!cv::as_int64(index.ptr(), target)) continue;
        if (target <= at)
            spans.push_back({std::max<Py_ssize_t>(target, 0), at, true, at});
        else
            spans.push_back({at, std::min<Py_ssize_t>(target - 1, size - 1), false, at});
    }
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.lo < b.lo; });
    return spans;
}

// Overlapping spans as one block, named by its first jump back if it has
// one, else by its first jump.
std::vector<Span> merge(const std::vector<Span>& spans) {
    std::vector<Span> blocks;
    for (const Span& span : spans) {
        if (blocks.empty() || span.lo > blocks.back().hi) {
            blocks.push_back(span);
            continue;
        }
        Span& block = blocks.back();
        block.hi = std::max(block.hi, span.hi);
        if (span.loop && !block.loop) block.jump = span.jump;
        block.loop = block.loop || span.loop;
    }
    return blocks;
}

// The capture as the caller wrote it: with the tag it had in the queue.
std::string capture_text(const CaptureSite& site) {
    py::object twin = cv::copy_record(site.capture.ptr());
    cv::set_attr(twin.ptr(), field::tag, site.original_tag);
    return cv::repr_of(twin.ptr());
}

std::string block_text(const Linked& linked, const Span& block) {
    return std::string(block.loop ? "loop" : "if/else block") + " at drive records " + std::to_string(block.lo) +
           " to " + std::to_string(block.hi) + " (" +
           cv::repr_of(PyList_GET_ITEM(linked.drive_queue.ptr(), block.jump)) + ")";
}

const char* const no_timing = ", so it cannot time the capture";

[[noreturn]] void refuse_inside(PyObject* ch, const Linked& linked, const CaptureSite& site, const Span& block) {
    raise_assembly_error("The capture " + capture_text(site) + " of channel " + cv::str_of(ch) + " lies inside the " +
                         block_text(linked, block) +
                         ": the probe program runs straight through and captures once where the drive program "
                         "may pass the capture any number of times" + no_timing);
}

[[noreturn]] void refuse_after(PyObject* ch, const Linked& linked, const CaptureSite& site, const Span& block) {
    raise_assembly_error("The capture " + capture_text(site) + " of channel " + cv::str_of(ch) +
                         " follows, in the same trigger segment, the " + block_text(linked, block) +
                         ", which takes time: the probe program runs straight through and counts " +
                         (block.loop ? "a loop's body once" : "both branches of an if/else block") + no_timing +
                         ". Wait for a trigger between the block and the capture.");
}

[[noreturn]] void refuse_trigger(PyObject* ch, const Linked& linked, Py_ssize_t wait, const Span& block) {
    const std::string head = "The trigger wait " + cv::repr_of(PyList_GET_ITEM(linked.drive_queue.ptr(), wait)) +
                             " of channel " + cv::str_of(ch) + " lies inside the " + block_text(linked, block) +
                             " of a queue that captures (" + capture_text(linked.facts.captures.front()) + "): ";
    if (block.loop)
        raise_assembly_error(head + "the probe program waits for one trigger where the drive program waits at every "
                                    "pass, so it cannot time the captures");
    raise_assembly_error(head + "the probe program runs straight through and waits for every trigger wait it holds, "
                                "whichever branch the drive program takes, so it cannot time the captures. A trigger "
                                "wait between a block and a capture keeps them in step only when the block itself "
                                "holds no trigger wait.");
}

[[noreturn]] void refuse_after_end(PyObject* ch, const Linked& linked, const CaptureSite& site, Py_ssize_t end) {
    raise_assembly_error("The capture " + capture_text(site) + " of channel " + cv::str_of(ch) + " follows the end " +
                         cv::repr_of(PyList_GET_ITEM(linked.drive_queue.ptr(), end)) + " at drive record " +
                         std::to_string(end) +
                         ": the drive program stops there, where the probe program runs straight through and "
                         "would still capture" + no_timing);
}

// A capture after the first end record of the queue is refused.
void check_captures_after_end(PyObject* drive_ch, const Linked& linked) {
    const LinkFacts& facts = linked.facts;
    if (facts.ends.empty()) return;
    const Py_ssize_t first_end = facts.ends.front();
    for (const CaptureSite& site : facts.captures)
        if (site.drive_index > first_end) refuse_after_end(drive_ch, linked, site, first_end);
}

// Spans joined where they cross (one holds the other's first record but not
// its last): the two jumps of an if/else block, which together cover both
// branches. The spans of nested blocks hold one another whole and stay apart.
std::vector<Span> crossing_blocks(const std::vector<Span>& spans) {  // spans by lo
    std::vector<std::size_t> root(spans.size());
    for (std::size_t i = 0; i < spans.size(); ++i) root[i] = i;
    auto find = [&](std::size_t i) {
        while (root[i] != i) i = root[i] = root[root[i]];
        return i;
    };
    for (std::size_t a = 0; a < spans.size(); ++a)
        for (std::size_t b = a + 1; b < spans.size() && spans[b].lo <= spans[a].hi; ++b)
            if (spans[a].lo < spans[b].lo && spans[a].hi < spans[b].hi) root[find(b)] = find(a);

    std::vector<Span> blocks;
    std::vector<std::ptrdiff_t> block_of(spans.size(), -1);
    for (std::size_t i = 0; i < spans.size(); ++i) {
        std::ptrdiff_t& at = block_of[find(i)];
        if (at < 0) {
            at = static_cast<std::ptrdiff_t>(blocks.size());
            blocks.push_back(spans[i]);
            continue;
        }
        Span& block = blocks[static_cast<std::size_t>(at)];
        block.hi = std::max(block.hi, spans[i].hi);
        if (spans[i].loop && !block.loop) block.jump = spans[i].jump;
        block.loop = block.loop || spans[i].loop;
    }
    return blocks;
}

// The innermost block holding each trigger wait, if any holds one, refused.
void check_trigger_waits(PyObject* drive_ch, const Linked& linked, const std::vector<Span>& spans) {
    const std::vector<Span> blocks = crossing_blocks(spans);
    for (Py_ssize_t wait : linked.facts.trigger_waits) {
        const Span* innermost = nullptr;
        for (const Span& block : blocks)
            if (block.lo <= wait && wait <= block.hi &&
                (!innermost || block.hi - block.lo < innermost->hi - innermost->lo))
                innermost = &block;
        if (innermost) refuse_trigger(drive_ch, linked, wait, *innermost);
    }
}

}  // namespace

void check_mirror_timing(PyObject* drive_ch, const Linked& linked) {
    const LinkFacts& facts = linked.facts;
    check_captures_after_end(drive_ch, linked);
    if (facts.captures.empty() || facts.jumps.empty()) return;
    const std::vector<Span> spans = jump_spans(linked);
    const std::vector<Span> blocks = merge(spans);
    const std::vector<Py_ssize_t>& waits = facts.trigger_waits;  // ascending

    check_trigger_waits(drive_ch, linked, spans);

    std::vector<std::int64_t> timed_before(facts.timed.size() + 1, 0);
    for (std::size_t i = 0; i < facts.timed.size(); ++i) timed_before[i + 1] = timed_before[i] + facts.timed[i];
    auto takes_time = [&](const Span& block) { return timed_before[block.hi + 1] > timed_before[block.lo]; };
    auto by_hi = [](const Span& block, Py_ssize_t at) { return block.hi < at; };

    for (const CaptureSite& site : facts.captures) {
        const Py_ssize_t at = site.drive_index;
        auto last_wait = std::lower_bound(waits.begin(), waits.end(), at);
        const Py_ssize_t segment_start = last_wait == waits.begin() ? -1 : *(last_wait - 1);
        // Blocks, in order, whose last record lies in the capture's segment
        // (the segment's trigger wait included) or at or after the capture.
        for (auto block = std::lower_bound(blocks.begin(), blocks.end(), segment_start, by_hi);
             block != blocks.end() && block->lo <= at; ++block) {
            if (block->hi >= at) refuse_inside(drive_ch, linked, site, *block);
            if (takes_time(*block)) refuse_after(drive_ch, linked, site, *block);
        }
    }
}

std::vector<CaptureSite> captures_before_linking(PyObject* queue) {
    std::vector<CaptureSite> captures;
    if (!PyList_Check(queue)) return captures;
    py::object records = queue_snapshot(queue);
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(records.ptr()); ++i) {
        PyObject* record = PyList_GET_ITEM(records.ptr(), i);
        if (PyObject_TypeCheck(record, QInsCapture.type()))
            captures.push_back({-1, cv::borrow(record), cv::get_attr(record, field::tag)});
    }
    return captures;
}

// The facts linking gathers on its way, read back from a linked drive queue:
// a capture is the silence that carries its earlier tag, matched in order.
void check_linked_timing(PyObject* drive_ch, PyObject* drive_queue, std::vector<CaptureSite> captures) {
    Linked linked;
    linked.drive_queue = cv::check(PySequence_List(drive_queue));
    LinkFacts& facts = linked.facts;
    std::size_t next_capture = 0;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(linked.drive_queue.ptr()); ++i) {
        PyObject* record = PyList_GET_ITEM(linked.drive_queue.ptr(), i);
        const bool trigger_wait = PyObject_TypeCheck(record, QInsWaitTrig.type());
        if (trigger_wait) facts.trigger_waits.push_back(i);
        if (PyObject_TypeCheck(record, QInsEnd.type())) facts.ends.push_back(i);
        if (optional_attr(record, field::ins_idx) && optional_attr(record, field::target)) facts.jumps.push_back(i);
        if (next_capture < captures.size() && PyObject_TypeCheck(record, QInsPlayZero.type())) {
            py::object tag = cv::get_attr(record, field::tag);
            CaptureSite& site = captures[next_capture];
            if (cv::check_status(PyObject_RichCompareBool(tag.ptr(), site.original_tag.ptr(), Py_EQ))) {
                site.drive_index = i;
                facts.captures.push_back(site);
                ++next_capture;
            }
        }
        py::object overhead = family().get(record, Slot::overhead);
        facts.timed.push_back(trigger_wait || cv::to_double(overhead.ptr()) > 0.0 ? 1 : 0);
    }
    check_mirror_timing(drive_ch, linked);
}

}  // namespace command::assembler
