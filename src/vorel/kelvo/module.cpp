// corvane.compiler.kelvo: the channel builder. A channel program written on
// its objects compiles into the command records of the command module.
//
// Loading binds what the module takes from outside and the command module's
// interface, then creates the builder's classes in order.
#include "module.hpp"
#include "builder.hpp"

CORVANE_MODULE(kelvo, module) {
    using namespace builder;
    cv::set_doc(module, "The channel builder: a channel program written on its objects compiles into command records.");
    bind_library_names(module);
    take_in_command_module(module);
    define_QInsPlaceholder(module);
    define_waves(module);  // Wave, Frame, Envelope, Signal
    define_InstructionQ(module);
    define_InsChannel(module);
    define_blocks(module);  // InsIF, InsElse, InsLoop
}
