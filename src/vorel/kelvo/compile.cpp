// Compilation of a channel program into its command queue: frame and
// envelope definitions, the flattened body with every block expanded, the
// closing wait and end, and the end markers resolved to the records that
// follow them. lookup() prints the queue as JSON.
#include "builder.hpp"

#include "collector.hpp"
#include "compat.hpp"
#include "numerics.hpp"

#include <unordered_map>

namespace builder {

namespace {

// The jumps of a queue by the tag they name, so that resolving the end
// markers is one pass over the queue and one over its jumps, however many
// markers there are.
class JumpIndex {
public:
    explicit JumpIndex(PyObject* queue) : queue_(queue) {
        const Py_ssize_t size = PyList_GET_SIZE(queue);
        copied_.assign(static_cast<std::size_t>(size), false);
        for (Py_ssize_t i = 0; i < size; ++i) {
            PyObject* target = target_of(PyList_GET_ITEM(queue, i));
            if (target == nullptr) continue;
            by_target_[text_of(target)].push_back(i);
            Py_DECREF(target);
        }
    }

    // Every record naming `from` names `to` afterwards. A record is copied
    // before its first rewrite, so no queue made earlier, and no record the
    // builder holds, sees its target change.
    void retarget(PyObject* from, PyObject* to) {
        auto found = by_target_.find(text_of(from));
        if (found == by_target_.end()) return;
        std::vector<Py_ssize_t> moved = std::move(found->second);
        by_target_.erase(found);
        for (Py_ssize_t i : moved) {
            if (!copied_[static_cast<std::size_t>(i)]) {
                py::object twin = copy_record(PyList_GET_ITEM(queue_, i));
                cv::check_status(PyList_SetItem(queue_, i, twin.release().ptr()));
                copied_[static_cast<std::size_t>(i)] = true;
            }
            cv::set_attr(PyList_GET_ITEM(queue_, i), name::target, to);
        }
        std::vector<Py_ssize_t>& now = by_target_[text_of(to)];
        now.insert(now.end(), moved.begin(), moved.end());
    }

private:
    // record.target when it is a text; a record without one never matches
    // (and costs no AttributeError: most records have none).
    static PyObject* target_of(PyObject* record) {
        PyObject* target = nullptr;
        if (cv::get_optional_attr(record, name::target.get(), &target) < 0) throw py::error_already_set();
        if (target == nullptr) return nullptr;
        if (!PyUnicode_Check(target)) {
            Py_DECREF(target);
            return nullptr;
        }
        return target;
    }

    static std::string text_of(PyObject* text) {
        if (!PyUnicode_Check(text)) cv::type_error("a tag should be a str, not " + type_text(text));
        std::string out;
        cv::append_utf8(out, text);
        return out;
    }

    PyObject* queue_;
    std::vector<bool> copied_;
    std::unordered_map<std::string, std::vector<Py_ssize_t>> by_target_;
};

// The queue without its end markers; every jump that named a marker names
// the record after it (after a run of markers, the first record after the
// run).
py::object resolve_end_markers(PyObject* queue) {
    const Py_ssize_t size = PyList_GET_SIZE(queue);
    std::vector<bool> marker(static_cast<std::size_t>(size), false);
    bool any = false;
    for (Py_ssize_t i = 0; i < size; ++i) {
        if (!is_a(PyList_GET_ITEM(queue, i), QInsPlaceholder)) continue;
        if (i + 1 >= size) cv::runtime_error("An end marker closes the queue: no record follows it");
        marker[static_cast<std::size_t>(i)] = any = true;
    }
    // A program without blocks has no markers: its queue is the result.
    if (!any) return cv::borrow(queue);
    JumpIndex jumps(queue);
    for (Py_ssize_t i = 0; i < size; ++i) {
        if (!marker[static_cast<std::size_t>(i)]) continue;
        PyObject* record = PyList_GET_ITEM(queue, i);
        py::object from = cv::get_attr(record, name::tag);
        py::object to = cv::get_attr(PyList_GET_ITEM(queue, i + 1), name::tag);
        jumps.retarget(from.ptr(), to.ptr());
    }
    // Built once every rewrite is done: a rewrite replaces its record by a copy.
    py::object result = new_list();
    for (Py_ssize_t i = 0; i < size; ++i)
        if (!marker[static_cast<std::size_t>(i)])
            cv::check_status(PyList_Append(result.ptr(), PyList_GET_ITEM(queue, i)));
    return result;
}

void append_definitions(PyObject* queue, PyObject* self, const cv::Str& table_name) {
    py::object table = cv::get_attr(self, table_name);
    py::object keys = cv::check(PySequence_List(table.ptr()));
    cv::check_status(PyList_Sort(keys.ptr()));
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(keys.ptr()); ++i) {
        py::object declared = cv::check(PyObject_GetItem(table.ptr(), PyList_GET_ITEM(keys.ptr(), i)));
        py::object record = call(declared.ptr(), name::format);
        cv::check_status(PyList_Append(queue, record.ptr()));
    }
}

// A wait unless the queue already ends with a wait or an end, then an end
// unless it ends with one. They go into the queue only: the program keeps
// its instructions as they were, so what is appended after this compile
// runs before the closing records of the next one.
void close_queue(PyObject* queue, PyObject* self) {
    if (PyList_GET_SIZE(queue) == 0)
        cv::raise(PyExc_IndexError,
                  "An empty channel program cannot be compiled: it has no frame, envelope or instruction");
    CompileTags tags(self, name::closing_tags);
    PyObject* last = PyList_GET_ITEM(queue, PyList_GET_SIZE(queue) - 1);
    if (!is_a(last, QInsWait) && !is_a(last, QInsEnd)) append(queue, tagged(QInsWait, tags.next().ptr()).ptr());
    last = PyList_GET_ITEM(queue, PyList_GET_SIZE(queue) - 1);
    if (!is_a(last, QInsEnd)) append(queue, tagged(QInsEnd, tags.next().ptr()).ptr());
}

py::object flatten(PyObject* self, cv::Args& args) {
    args.none("_compile");
    return plain_flatten(self);
}

py::object compile(PyObject* self, cv::Args& args) {
    args.none("compile");
    const cv::CollectorPause pause;  // the queue's copies are built whole, and stay alive
    py::object queue = new_list();
    append_definitions(queue.ptr(), self, name::f_set);
    append_definitions(queue.ptr(), self, name::e_set);
    py::object body = call(self, name::compile_);
    if (!PyList_Check(body.ptr())) body = cv::check(PySequence_List(body.ptr()));
    extend(queue.ptr(), body.ptr());
    close_queue(queue.ptr(), self);
    return resolve_end_markers(queue.ptr());
}

py::object lookup(PyObject* self, cv::Args& args) {
    args.none("lookup");
    py::object queue = call(self, name::compile);
    py::object texts = cv::check(PySequence_List(queue.ptr()));
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(texts.ptr()); ++i) {
        py::object text = cv::check(PyObject_Repr(PyList_GET_ITEM(texts.ptr(), i)));
        cv::check_status(PyList_SetItem(texts.ptr(), i, text.release().ptr()));
    }
    py::object json = cv::call(library().json_dumps, {texts}, {{"indent", cv::make_int(4)}});
    py::object line = cv::add(json.ptr(), cv::make_str("\n").ptr());
    PyObject* out = PySys_GetObject("stdout");  // borrowed
    if (out == nullptr || out == Py_None) cv::runtime_error("lookup(): sys.stdout is not available");
    cv::check(PyObject_CallMethod(out, "write", "O", line.ptr()));
    return py::none();
}

}  // namespace

CompileTags::CompileTags(PyObject* owner, const cv::Str& kept) : owner_(owner) {
    PyObject* found = PyObject_GetAttr(owner, kept.get());
    if (found == nullptr) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
        PyErr_Clear();
        pool_ = new_list();
        cv::set_attr(owner, kept, pool_);
        return;
    }
    pool_ = py::reinterpret_steal<py::object>(found);
    if (!PyList_CheckExact(pool_.ptr())) cv::type_error(std::string(kept.text()) + " should be a list of tags");
}

py::object CompileTags::next() {
    if (used_ == PyList_GET_SIZE(pool_.ptr())) append(pool_.ptr(), new_tag(owner_).ptr());
    return cv::borrow(PyList_GET_ITEM(pool_.ptr(), used_++));
}

// Every record of the instruction list copied, every block replaced by the
// records of its own _compile(). The list is walked as Python walks a list
// (its size read at every step, each entry held while it is used), since a
// block's _compile may change the list it belongs to.
py::object plain_flatten(PyObject* self) {
    py::object entries = cv::get_attr(self, name::i_set);
    if (!PyList_Check(entries.ptr())) entries = cv::check(PySequence_List(entries.ptr()));
    py::object result = new_list();
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(entries.ptr()); ++i) {
        py::object item = cv::borrow(PyList_GET_ITEM(entries.ptr(), i));
        if (is_a(item.ptr(), InstructionQ)) {
            py::object records = call(item.ptr(), name::compile_);
            if (!PyList_Check(records.ptr())) records = cv::check(PySequence_List(records.ptr()));
            extend(result.ptr(), records.ptr());
        } else {
            py::object twin = copy_record(item.ptr());
            cv::check_status(PyList_Append(result.ptr(), twin.ptr()));
        }
    }
    return result;
}

std::vector<cv::Member> compile_members() {
    return {
        cv::method<flatten>("_compile", "The instruction list flattened: records copied, blocks expanded."),
        cv::method<compile>(
            "compile",
            "The command queue: frame and envelope definitions, the flattened program, closing wait and end."),
        cv::method<lookup>("lookup", "Compile and print the record texts as a JSON array to standard output."),
    };
}

}  // namespace builder
