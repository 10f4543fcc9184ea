// A pause of the interpreter's cyclic garbage collector around a bulk build.
//
// A kernel compile makes tens of thousands of container objects (syntax
// nodes, IR objects and their dicts) that all stay alive until the compile
// ends. Each allocation counts towards the collector's thresholds, so the
// collector keeps walking every live object of the compile, again and
// again, while none of them can be garbage yet: the compile's time grows
// faster than its input. Pausing the collector for the build and
// resuming it afterwards keeps the work linear; cycles made meanwhile are
// collected by the first collection after the pause, as usual.
//
// Pauses nest: only the outermost one that found the collector enabled
// enables it again, on every way out (a Python error included).
#pragma once

#include <Python.h>

namespace cv {

class CollectorPause {
public:
    CollectorPause() : was_enabled_(PyGC_Disable() == 1) {}
    ~CollectorPause() {
        if (was_enabled_) PyGC_Enable();
    }
    CollectorPause(const CollectorPause&) = delete;
    CollectorPause& operator=(const CollectorPause&) = delete;

private:
    bool was_enabled_;
};

// The garbage of earlier compiles, collected when the next one starts.
//
// A compile's objects live in reference cycles (every IR object names its
// kernel, which holds its lists and is its own parent), so only the
// collector frees them. Left to its thresholds it finds them late: the
// young generations fill with the garbage of compile after compile before
// a collection of them comes, and the resident memory of a sweep grows to
// many compiles. So each entry point notes how many IR objects it built,
// and once they make up a compile's worth, the next entry first collects
// the young generations, where that garbage sits. It is the work the
// collector would do anyway (the same objects, once), done while they are
// few and fresh: a sweep stays at about the memory of one compile. A host
// that disabled the collector gets no collection.
void collect_earlier_compiles();
void note_compile(Py_ssize_t ir_objects);

}  // namespace cv
