// The record-class maker: classes whose instances are plain data records.
//
// A record class declares fields (name and optional default). The maker adds
// what every record class of the system has:
//   - a constructor taking the fields by position or keyword, inherited
//     fields first (in the order of the bases' fields), then the class's own;
//     a field without a default must be given; afterwards it runs
//     __post_init__() when the object's class has one;
//   - equality: equal when of the very same class and all fields are equal,
//     compared in field order as tuples compare; any other object gives
//     NotImplemented;
//   - the text form "Name(field=repr(value), ...)" with the class's qualified
//     name, "..." for a record met again while its own text is made;
//   - no hash (__hash__ is None), __match_args__ with the field names;
//   - an instance __dict__: any attribute can be set at any time.
// Members the class defines itself (its own __init__, __repr__ or __eq__)
// take the place of the generated ones.
//
// Fields are ordinary instance attributes. A class derived from a record
// class in Python, without going through the maker, keeps the behaviour of
// the nearest record class in its resolution order: its fields, constructor,
// equality (for its own exact class) and text form (with its own name).
#pragma once

#include "classes.hpp"

#include <initializer_list>
#include <vector>

namespace cv {

struct RecordField {
    const char* name;           // must outlive the class (a literal)
    py::object default_value;   // empty: the field must be given
};

struct RecordSpec {
    ClassSpec cls;                     // name, module, bases, own operations, ...
    std::vector<RecordField> fields;   // the class's own fields, in order
};

py::object make_record_class(const RecordSpec& record);
// Make the record class, bind it in `module` under its name and keep it in `ref`.
void define(py::handle module, ClassRef& ref, const RecordSpec& record);

// True when `cls` (a class) is or derives from a class made by the maker.
bool is_record_class(PyObject* cls);

// True when calling `cls` makes the record natively: it is a maker class
// that keeps the generated constructor and object's __new__.
bool makes_natively(PyObject* cls);

// The field names of `record`'s class (interned, borrowed), in constructor
// order. Raises TypeError for an object that is not a record.
const std::vector<PyObject*>& record_fields(PyObject* record);

// A new record of class `cls` with the given field values in field order
// (NULL leaves a field at its default), as cls(*values) makes it: fields set,
// then __post_init__. When `cls` has a constructor of its own (one written in
// Python), that constructor is called instead.
py::object new_record(PyObject* cls, std::initializer_list<PyObject*> values);

// copy.copy(record): a new object of the same class whose attributes are the
// same objects. Records of a maker class are copied natively; anything else
// goes through the copy module, so its own copy hooks take effect.
py::object copy_record(PyObject* record);

// A new object of `obj`'s type, made by the type's __new__ with no
// arguments, whose instance dict holds the same entries as obj's, in the
// same order: copy.copy for objects that keep object's constructor and have
// no copy hooks. The copy's own dict is filled, never replaced, which every
// version's dict layout supports.
py::object copy_instance(PyObject* obj);

}  // namespace cv
