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

}  // namespace cv
