// The command assembler's stages, shared by the files that build Assembler:
//   assembler.cpp   the object, its per-channel tables, the delay setters,
//                   frame numbering and the class itself
//   channels.cpp    the channels the operations take
//   placement.cpp   envelope placement in a channel's envelope memory
//   linking.cpp     the drive queue and its straight-line probe mirror
//   mirror_check.cpp  captures whose probe timing the mirror cannot know
//   intake.cpp      loading a channel: every step checked, then committed
//   images.cpp      the memory images
//   statistics.cpp  the capture queries
//
// The tables are the object's public state, instance attributes that callers
// read directly; every stage reads them from the object when it runs.
#pragma once

#include "command.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace command::assembler {

// Table names, in the order the constructor creates them.
namespace table {
inline const cv::Str ch_map{"ch_map"};
inline const cv::Str ad_delay{"ad_delay"};
inline const cv::Str da_delay{"da_delay"};
inline const cv::Str capture_count{"capture_count"};
inline const cv::Str capture_points{"capture_points"};
inline const cv::Str drive2probe{"drive2probe"};
inline const cv::Str raw_cmdq{"raw_cmdq"};
inline const cv::Str probe_cmdq{"probe_cmdq"};
inline const cv::Str drive_cmdq{"drive_cmdq"};
inline const cv::Str envelop_cache{"envelop_cache"};
inline const cv::Str frame_symbol{"frame_symbol"};
inline const cv::Str envelop_symbol{"envelop_symbol"};
inline const cv::Str drive_symbol{"drive_symbol"};
inline const cv::Str probe_symbol{"probe_symbol"};
}  // namespace table

// Records a drive command memory row holds: 81920 words of 4 bytes.
inline constexpr Py_ssize_t drive_row_records = 10240;
inline constexpr Py_ssize_t drive_row_words = 81920;
// The envelope memory's header, in samples, before the data region.
inline constexpr Py_ssize_t header_samples = 16;

// self.<name>, one of the tables.
py::object table_of(PyObject* self, const cv::Str& name);
// table[key]; a missing key raises KeyError for it.
py::object entry(const py::object& table, PyObject* key);
void set_entry(const py::object& table, PyObject* key, PyObject* value);

// A new tag, from the object's generate_tag.
py::object new_tag(PyObject* self);

// obj.name when obj has it, or an empty object.
py::object optional_attr(PyObject* obj, const cv::Str& name);
py::object optional_attr(PyObject* obj, const DataName& name);

// `cmdq` must be a list; a snapshot of it, so that code a record runs
// cannot pull items away while they are used.
py::object queue_snapshot(PyObject* cmdq);

// Every item of a drive queue's snapshot must be a command record (or an
// object with a tag and an overhead): linking reads what records have.
// TypeError names the first that is not.
void require_records(PyObject* records);

// ---- channel arguments (channels.cpp) -----------------------------------------

struct ChannelArgument {
    const char* operation;  // "Assembler.set_chnl_cmdq"
    const char* name;       // "ch_id"
    const char* kind;       // "drive channel"
};

// Refuses with TypeError a channel that the table self.<table_name> does
// not hold and that is of a kind (integer, or another type) no channel of
// the table has; the table's channels are named in the message.
void check_channel(PyObject* self, const cv::Str& table_name, PyObject* channel, const ChannelArgument& argument);

// ---- frames (assembler.cpp) ---------------------------------------------------

// Number the QInsFrame records of `queue` 0, 1, ... and map tag to record.
py::object number_frames(PyObject* queue);

// ---- envelope placement (placement.cpp) -------------------------------------

// Where each envelope of a queue goes and what it writes, worked out and
// checked before the memory is touched.
struct EnvelopePlan {
    struct Placed {
        py::object record;  // the caller's QInsEnvelop
        py::object bytes;   // its byte form
        std::int64_t start, stop, length;
    };
    py::object memory;   // the channel's envelope memory (its table entry)
    Py_ssize_t memory_bytes = 0;
    py::object header;   // 16 samples as bytes
    std::vector<Placed> placed;
    py::object symbol;   // envelope tag -> record
    py::object queue;    // shallow copies of every other record, in order
};

EnvelopePlan plan_envelopes(PyObject* self, PyObject* ch_id, PyObject* cmdq);

// Sets envelop_slice on the planned records, remembering the slices they
// held; undo() puts them back (for a load that fails later).
class SliceLog {
public:
    void apply(const EnvelopePlan& plan);
    // Only remember the slices the QInsEnvelop records of a list hold now.
    void keep(PyObject* queue);
    void undo() noexcept;

private:
    std::vector<std::pair<py::object, py::object>> saved_;
};

// The contents of a channel's envelope memory, put back by restore().
class MemoryBackup {
public:
    explicit MemoryBackup(py::object memory);
    void restore() noexcept;

private:
    py::object memory_;
    std::string bytes_;
};

// Header, cleared data region and every envelope, written into the memory.
// Cannot fail once planned.
void write_envelopes(const EnvelopePlan& plan);

// ---- linking (linking.cpp) ----------------------------------------------------

// What the load check needs to know of a linked drive queue.
struct CaptureSite {
    Py_ssize_t drive_index;   // of the silence that took the capture's place
    py::object capture;       // the capture (now in the probe queue)
    py::object original_tag;  // the tag it had in the queue
};

struct LinkFacts {
    std::vector<unsigned char> timed;        // per drive record: it takes time
    std::vector<CaptureSite> captures;
    std::vector<Py_ssize_t> trigger_waits;   // drive indices
    std::vector<Py_ssize_t> jumps;           // drive indices
    std::vector<Py_ssize_t> ends;            // drive indices of the queue's end records
};

struct Linked {
    py::object drive_queue, probe_queue, drive_symbol, probe_symbol;
    py::object capture_count, capture_points;  // this queue's segments
    LinkFacts facts;
};

// The whole linking pipeline over the copies `queue`: frame and envelope
// references resolved through `frames` then `envelopes`, captures moved to
// the probe mirror, probe delays merged, jumps linked.
Linked link_queue(PyObject* self, PyObject* drive_ch, PyObject* queue, PyObject* frames, PyObject* envelopes);

// Add the segments of a linked queue to its probe channel's statistics.
void add_link_statistics(PyObject* self, PyObject* drive_ch, const Linked& linked);

// ---- probe delays (linking.cpp) -------------------------------------------------

// A probe command memory holds 81920 words, as a drive row does: 20480
// records of 16 bytes.
inline constexpr Py_ssize_t probe_memory_words = 81920;
inline constexpr std::int64_t probe_memory_records = probe_memory_words / 4;

// Refuses with ValueError a delay of `seconds` whose delay records (counted,
// never built), with the `taken` records of earlier long delays, would pass
// a probe command memory; `where` says whose delay it is.
void check_delay_room(double seconds, std::int64_t taken, const std::string& where);

// ---- the load check (mirror_check.cpp) -------------------------------------------

// Refuses, with AssemblyError, a capture the probe mirror cannot time.
void check_mirror_timing(PyObject* drive_ch, const Linked& linked);

// The same check where the linking operations are a subclass's: the captures
// of the queue before linking (with their tags then), and the drive queue
// the operations returned.
std::vector<CaptureSite> captures_before_linking(PyObject* queue);
void check_linked_timing(PyObject* drive_ch, PyObject* drive_queue, std::vector<CaptureSite> captures);

// ---- memory images (images.cpp) -----------------------------------------------

// Refuses with ValueError a drive queue of more records than a drive command
// memory row holds.
void check_drive_row_room(PyObject* channel, PyObject* drive_queue);

// ---- intake (intake.cpp) --------------------------------------------------------

py::object set_chnl_cmdq(PyObject* self, cv::Args& args);
py::object divide_cmd(PyObject* self, cv::Args& args);
extern const cv::Signature set_chnl_cmdq_params, divide_cmd_params;

// ---- members of the other files -------------------------------------------------

py::object extract_envelop(PyObject* self, cv::Args& args);
py::object link_wave(PyObject* self, cv::Args& args);
py::object optimize_drive_q(PyObject* self, cv::Args& args);
py::object optimize_probe_q(PyObject* self, cv::Args& args);
py::object link_jump(PyObject* self, cv::Args& args);
extern const cv::Signature extract_envelop_params, link_wave_params, optimize_drive_q_params, optimize_probe_q_params,
    link_jump_params;
py::object assemble(PyObject* self, cv::Args& args);
py::object probe_points(PyObject* self, cv::Args& args);
py::object longest_points(PyObject* self, cv::Args& args);
py::object probe_count(PyObject* self, cv::Args& args);
py::object probe_list(PyObject* self, cv::Args& args);
py::object trigger_count(PyObject* self, cv::Args& args);
extern const cv::Signature probe_points_params, longest_points_params, probe_count_params, probe_list_params,
    trigger_count_params;

}  // namespace command::assembler
