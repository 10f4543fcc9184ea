"""Kernels the chain would not run as written are refused at their own
line: a ninth register, a negative wait, a value that the instruction's
field cannot hold, an operand that is not a value, a keyword that names no
parameter. What the refusals let through compiles and assembles."""
import pytest
np = pytest.importorskip("numpy")

from corvane.kelvo.kernel import Kernel, KernelParseError

from chain_words import compile_kernel

HEAD = """\
def k(amp: kv.Var):
    r: kv.Reg = 0
    lo: kv.Frame = kv.frame(4.5e9, 0.0, 1)
    pulse: kv.Envelope = kv.ins_envelope(np.hanning(64))
"""
BODY_LINE = HEAD.count("\n") + 1  # the line of the first body statement
SEVEN = [f"a{i}: kv.Reg = {i}" for i in range(7)]  # with r, all eight registers
NINTH = "would be register %A8: a kernel has eight registers, %A0 to %A7"
ONE_COUNT = (2**31 - 1) * 4e-9  # the largest witi count at the 4 ns clock
SHORT_TIME = 65535 * 4e-9  # the largest 16-bit cycle count (capi, gtsi)


def source(body):
    return HEAD + "".join(f"    {line}\n" for line in body)


def refused(text, args=(0.5,), kwargs=None):
    with pytest.raises(KernelParseError) as info:
        Kernel.form_kernel(text, list(args), kwargs)
    return str(info.value)


def built_in(detail):
    return "Function Parse Error, " + detail


# (body, index of the refused line in the body, the text after the prefix)
REFUSALS = [
    # the ninth register, for each way a register is taken
    (SEVEN + ["x: kv.Reg = 0"], 7, f'Register "x" {NINTH}'),
    (SEVEN + ["if r == 1:", "    x: kv.Reg = 1"], 8, f'Register "x" {NINTH}'),
    (SEVEN[:6] + ["if r == 1:", "    x: kv.Reg = 1", "else:", "    y: kv.Reg = 2"], 7, f'Register "x" {NINTH}'),
    (SEVEN + ["while r == 1:", "    x: kv.Reg = 1"], 8, f'Register "x" {NINTH}'),
    (SEVEN[:6] + ["match r:", "    case 1:", "        x: kv.Reg = 1", "    case 2:", "        y: kv.Reg = 2"], 10,
     f'Register "y" {NINTH}'),
    (SEVEN + ["n: kv.Var = [1]", "i: kv.Var = 0", "for i in n:", "    x: kv.Reg = 1"], 10, f'Register "x" {NINTH}'),
    # nothing dropped: negative waits and delays
    (["kv.wait(-4e-9)"], 0, built_in("wait: width -4e-09 s is out of range: 0 s to 43980.465193 s")),
    (["kv.wait(-1e-12)"], 0, built_in("wait: width -1e-12 s is out of range: 0 s to 43980.465193 s")),
    (["kv.delay(-4e-9)"], 0, built_in("delay: width -4e-09 s is out of range: 0 s to 43980.465193 s")),
    (["kv.wait_points(-1)"], 0, built_in("wait_points: points -1 is out of range: 0 to 351843721543680 samples")),
    # values beyond their fields
    (["kv.wait(2e5)"], 0, built_in("wait: width 200000.0 s is out of range: 0 s to 43980.465193 s")),
    (["kv.delay(1.8e5)"], 0, built_in("delay: width 180000.0 s is out of range: 0 s to 43980.465193 s")),
    # more delays, each with its three no-operations, than a program holds
    (["kv.wait(5e4)"], 0, built_in("wait: width 50000.0 s is out of range: 0 s to 43980.465193 s")),
    (["kv.wait(1e308)"], 0, built_in("wait: width 1e+308 s is out of range: 0 s to 43980.465193 s")),
    (["kv.play(lo, pulse, 1e308)"], 0, built_in("play: amp 1e+308 is out of range: 0 to 2.00003")),
    (["kv.play(lo, pulse, -0.5)"], 0, built_in("play: amp -0.5 is out of range: 0 to 2.00003")),
    (["kv.play_hold(lo, pulse, 2.5)"], 0, built_in("play_hold: amp 2.5 is out of range: 0 to 2.00003")),
    (["kv.play(lo, pulse, 0.5, 256)"], 0, built_in("play: bias 256 is out of range: 0 to 255")),
    (["kv.play_continue(256, pulse, 0.5)"], 0, built_in("play_continue: frame 256 is out of range: 0 to 255")),
    (["kv.frame_add([1, 40], 1e6, 0.0)"], 0, built_in("frame_add: frame 40 is out of range: 0 to 31")),
    (["kv.play(lo, pulse, 0.5, 0, float('inf'))"], 0, built_in("play: freq inf is not a finite number")),
    (["f: kv.Frame = kv.frame(float('nan'), 0.0, 2)"], 0, built_in("frame: freq nan is not a finite number")),
    # a frequency or phase whose word overflows the arithmetic that makes it
    (["kv.play(lo, pulse, 0.5, 0, 1e300)"], 0,
     built_in("play: freq 1e+300 Hz is out of range: -4.18558e+298 Hz to 4.18558e+298 Hz")),
    (["kv.play_continue(lo, pulse, 0.5, 0, 0, -1e305)"], 0,
     built_in("play_continue: phase -1e+305 rad is out of range: -2.74306e+303 rad to 2.74306e+303 rad")),
    (["kv.frame_add([1], 1e6, 1e300)"], 0,
     built_in("frame_add: phase 1e+300 rad is out of range: -2.62988e+299 rad to 2.62988e+299 rad")),
    (["kv.capture([0], 1e-6, 3e-4, 1e-6)"], 0,
     built_in("capture: delay_width 0.0003 s is out of range: 0 s to 0.00026214 s")),
    (["kv.capture([0], -4e-9, 0, 1e-6)"], 0,
     built_in("capture: acq_width -4e-09 s is out of range: 0 s to 0.00026214 s")),
    (["kv.capture([0.5], 1e-6, 0, 1e-6)"], 0,
     built_in("capture: freq_list entry must be an integer slot number, not float 0.5")),
    (["t: kv.TrgConf = kv.trigger_config(0, 1e-7, 70000, 1e-6, ['S2'])"], 0,
     built_in("trigger_config: shots 70000 is out of range: 0 to 65535")),
    (["t: kv.TrgConf = kv.trigger_config(0, 1e-7, 1, 3e-4, ['S2'])"], 0,
     built_in("trigger_config: period 0.0003 s is out of range: 0 s to 0.00026214 s")),
    (["t: kv.TrgConf = kv.trigger_config(-4e-9, 1e-7, 1, 1e-6, ['S2'])"], 0,
     built_in("trigger_config: offset -4e-09 s is out of range: 0 s to 0.00026214 s")),
    (["kv.trigger('S1')"], 0, built_in("trigger: channel 'S1' is not a channel name: S2, S3, S4, S5, S6, S7, S8, S9, "
                                       "S11, S12, S13, S14, S15, S16, S17, S18, FS1, FS2, FS3, FS4, FS5, FS6, FS7, "
                                       "FS8, FS9, FS10, FS11, FS12, FS13, FS14, FS15, FS16, FS17, FS18, M1, M2, M3, "
                                       "M4, M5, M6, M7, M8")),
    (["kv.trigger_source(['T_1', 'CH_8_5'], 1)"], 0,
     built_in("trigger_source: source 'CH_8_5' is out of range: the channels of counters 0 to 7")),
    (["kv.trigger_source(['T_1'], 256)"], 0, built_in("trigger_source: mode 256 is out of range: 0 to 255")),
    (["kv.rotate([0], 70000)"], 0,
     built_in("rotate: rotation 70000 is out of range: parts from -65536 to 65535.9999695")),
    (["kv.debug(8)"], 0, built_in("debug: register 8 is out of range: 0 to 7")),
    (["kv.read_count(-1)"], 0, built_in("read_count: register -1 is out of range: 0 to 15")),
    (["kv.read_count8(16)"], 0, built_in("read_count8: register 16 is out of range: 0 to 15")),
    (["kv.debug_count(16)"], 0, built_in("debug_count: register 16 is out of range: 0 to 15")),
    (["kv.play(lo, pulse, -1 / 32767)"], 0, built_in("play: amp -3.051850947599719e-05 is out of range: 0 to 2.00003")),
    (["kv.capture([0], 1e-6, -3e-9, 1e-6)"], 0,  # -0.75 cycles round to -1
     built_in("capture: delay_width -3e-09 s is out of range: 0 s to 0.00026214 s")),
    (["t: kv.TrgConf = kv.trigger_config(0, 1e-7, 65536.5, 1e-6, ['S2'])"], 0,
     built_in("trigger_config: shots 65536.5 is out of range: 0 to 65535")),
    (["t: kv.TrgConf = kv.trigger_config(0, 1e-7, '1', 1e-6, ['S2'])"], 0,
     built_in("trigger_config: shots must be a real number, not str '1'")),
    (["r = kv.receive(16)"], 0, built_in("receive: feedback_chnl 16 is out of range: 0 to 15")),
    (["r = 2147483648"], 0, "A register takes an integer from -2147483648 to 2147483647, not 2147483648"),
    (["s: kv.Reg = -2147483649"], 0,
     'Register "s" takes an integer from -2147483648 to 2147483647 as its value, not -2147483649'),
    (["s: kv.Reg = 0", "s = r + 2147483648"], 1,
     "Unallowed exp declaration: the immediate 2147483648 is not an integer from -2147483648 to 2147483647"),
    (["if r == 65536:", "    kv.wait(1e-7)"], 0, "Run-time comparison values must be integers from 0 to 65535, not 65536"),
    # operands are values, not text: strings, truth values, lists, arrays
    (["kv.debug('1\\nstop')"], 0,
     built_in("debug: register must be a register (%A0 to %A7) or its number, not str '1\\nstop'")),
    (["kv.wait('1e-6')"], 0, built_in("wait: width must be a real number, not str '1e-6'")),
    (["s: kv.Reg = 'a'"], 0, "Register \"s\" takes an integer from -2147483648 to 2147483647 as its value, not 'a'"),
    (["kv.play(lo, pulse, True)"], 0, built_in("play: amp must be a real number, not bool True")),
    (["kv.debug_count(True)"], 0,
     built_in("debug_count: register must be a register (%A0 to %A15) or its number, not bool True")),
    (["s: kv.Reg = True"], 0, 'Register "s" takes an integer from -2147483648 to 2147483647 as its value, not True'),
    (["if r == True:", "    kv.wait(1e-7)"], 0, "Run-time comparison values must be integers from 0 to 65535, not True"),
    (["kv.delay([1e-6])"], 0, built_in("delay: width must be a real number, not list [1e-06]")),
    (["s: kv.Reg = [1]"], 0, 'Register "s" takes an integer from -2147483648 to 2147483647 as its value, not [1]'),
    (["kv.wait(np.ones(2))"], 0, built_in("wait: width must be a real number, not ndarray array([1., 1.])")),
    (["s: kv.Reg = np.ones(2)"], 0,
     'Register "s" takes an integer from -2147483648 to 2147483647 as its value, not array([1., 1.])'),
    (["w: kv.Frame = 1e-7"], 0, "Unallowed variable declaration: a Frame is an IR object, not float 1e-07"),
    (["w: kv.Waveform = [0, 1]"], 0, "Unallowed variable declaration: a Waveform is an IR object, not list [0, 1]"),
    (["kv.play(lo, 'pulse', 0.5)"], 0,
     built_in("play: envelope must be an envelope (kv.ins_envelope(...)), not str 'pulse'")),
]


@pytest.mark.parametrize("body, at, detail", REFUSALS)
def test_refused_at_its_line(body, at, detail):
    text = refused(source(body))
    assert text.startswith(f'in kernel k, line {BODY_LINE + at}, "'), text
    segment = text.split('"', 1)[1].rsplit('":\n', 1)[0]
    assert segment in body[at] or body[at].strip() in segment, text  # the call, or the statement
    assert text.endswith(":\n" + detail), text


@pytest.mark.parametrize("args, detail", [
    ([0.5], 'Register "r" takes an integer from -2147483648 to 2147483647 as its value, not 0.5'),
    (["3"], "Register \"r\" takes an integer from -2147483648 to 2147483647 as its value, not '3'"),
    ([None], 'Register "r" takes an integer from -2147483648 to 2147483647 as its value, not None'),
])
def test_a_register_parameter_takes_an_integer(args, detail):
    text = refused("def k(r: kv.Reg):\n    kv.debug(r)\n", args)
    assert text == f'in kernel k, line 1, "r: kv.Reg":\n{detail}'


def test_the_ninth_register_parameter_is_refused():
    names = [f"p{i}" for i in range(9)]
    text = refused("def k(" + ", ".join(f"{n}: kv.Reg = 0" for n in names) + "):\n    pass\n", [])
    # parameters are filed from the last one on: p0 comes ninth
    assert text == f'in kernel k, line 1, "p0: kv.Reg":\nRegister "p0" {NINTH}'


@pytest.mark.parametrize("kwargs, detail", [
    ({"amq": 0.5}, "The kernel has no parameter 'amq': its parameters are amp"),
    ({"amp": 0.5, "extra": 1}, "The kernel has no parameter 'extra': its parameters are amp"),
])
def test_a_keyword_that_names_no_parameter_is_refused(kwargs, detail):
    text = refused(source(["kv.wait(1e-7)"]), [], kwargs)
    assert text.startswith('in kernel k, line 1, "def k(amp: kv.Var):') and text.endswith(":\n" + detail)


def test_a_function_defined_in_the_body_binds_the_keywords_it_has():
    k = Kernel.form_kernel("def k(a: kv.Var):\n    def g(b: kv.Var = 2):\n        pass\n", [], {"a": 1})
    assert (k.name, k.var_symbol) == ("g", {"a": 1, "b": 2})


def test_a_kernel_without_parameters_takes_no_keyword():
    text = refused("def k():\n    kv.wait(1e-7)\n", [], {"amp": 1})
    assert text.endswith(":\nThe kernel has no parameter 'amp': it takes none")


def test_no_text_reaches_the_program_through_an_operand():
    # the refusal leaves no instruction behind: the line break would have
    # made a stop and moved every later address
    with pytest.raises(KernelParseError):
        compile_kernel(source(["kv.debug('1\\nstop')", "kv.wait(1e-7)"]), [0.5])


# Values at the edges of what is accepted compile, and their program text
# assembles: nothing the front end lets through is refused later.
@pytest.mark.parametrize("body, shows", [
    (SEVEN[:6] + ["s: kv.Reg = -2147483648", "s = 2147483647"], ["movi %A7 -2147483648", "movi %A7 2147483647"]),
    ([f"kv.wait({3 * ONE_COUNT!r})"], ["witi 2147483647"]),
    (["kv.wait(0)", "kv.delay(0)"], []),  # no cycles: dropped, as a wait of none is
    ([f"kv.delay({3 * ONE_COUNT!r})"], ["witi 2147483647"]),
    (["kv.wait_points(0)", "kv.wait_points(64)"], []),
    (["kv.play(lo, pulse, 0)", "kv.wait(1e-7)", "kv.play(lo, pulse, 1, 255)", "kv.wait(1e-7)"],
     ["plyi 1 0 2 0 0 0 0", "plyi 1 0 2 32767 255 0 0"]),
    (["kv.play_hold(31, pulse, 2.0000306)", "kv.wait(1e-7)"], ["plyic 31 0 2 65535 0 0 0"]),
    ([f"kv.capture([0, 7], 4.096e-6, {SHORT_TIME!r}, 4.096e-6)", "kv.wait(1e-6)"],
     ["capi 0b10000001 1024 65535 1024 0b0100"]),
    ([f"t: kv.TrgConf = kv.trigger_config({SHORT_TIME + 1e-12!r}, 0, 65535, 1e-6, ['S2', 'FS17'])",
      "kv.trigger('M8')"], ["gtsi 0x100000001,65535,249,65535,0", "gtg 0x000000080"]),
    (["kv.trigger_source(['T_1', 'CH_8_4'], 255)"], ["slctrigsrc 129 255"]),
    (["if r == 65535:", "    kv.wait(1e-7)"], ["beqi %A0 0x00ffff"]),
    (["r = kv.receive(15)", "kv.debug(7)", "kv.read_count(7)"], ["nlw %A15", "dbg %A7", "ctrd %A7 0"]),
    (["kv.rotate([0, 9], 1)", "kv.threshold([7], -0.5)"], ["prot 0x1 32768 0", "pth 0x80 -16384"]),
    (["kv.frame_add([0, 31], 1e6, 0.0)"], ["Fmai 0b10000000000000000000000000000001 "]),
    # words of any size wrap
    (["kv.play(lo, pulse, 0.5, 0, 4e298, -1e303)", "kv.wait(1e-7)", "kv.frame_add([1], -1e306, 2e299)"],
     ["plyi 1 0 2 16383 0 2147483648", "Fmai 0b00000000000000000000000000000010 -536870912"]),
    # a play names its frame in a byte; ctrd its register in a byte, ctsto in four bits
    (["kv.play(40, pulse, 0.5)", "kv.wait(1e-7)", "kv.play_hold(255, pulse, 0.5)", "kv.wait(1e-7)"],
     ["plyi 40 0 2 16383 0 0 0", "plyic 255 0 2 16383 0 0 0"]),
    (["kv.read_count(15)", "kv.read_count8(8)", "kv.read_protocol(12)", "kv.count_check(9)", "kv.debug_count(15)"],
     ["ctrd %A15 0", "ctrd %A8 3", "ctrd %A12 1", "ctrd %A9 2", "ctsto 15"]),
    # a value a rounding error below 0 whose field value is 0, as the instruction makes it
    (["kv.play(lo, pulse, -1e-9)", "kv.wait(1e-7)"], ["plyi 1 0 2 0 0 0 0"]),
    (["kv.capture([0], 1e-6, -1e-12, 1e-6)", "kv.wait(1e-6)"], ["capi 0b00000001 250 0 250 0b0100"]),
    (["t: kv.TrgConf = kv.trigger_config(-1e-12, 1e-7, 2.9, 1e-6, ['S2'])", "kv.trigger('S2')"],
     ["gtsi 0x000000001,2,249,0,24"]),
])
def test_accepted_edges_compile_and_assemble(body, shows):
    chain = compile_kernel(source(body), [0.5])
    texts = [line.text for line in chain.lines]
    for expected in shows:
        assert any(text.startswith(expected) for text in texts), (expected, texts)


def test_the_limits_follow_the_compile_parameters_of_the_calling_kernel():
    from corvane.kelvo import _functions as kv

    def slower_clock(kernel, call):
        kernel.compile_params["base_clock"] = 8e-9

    kv.wait.pre_call = slower_clock
    try:
        k = Kernel.form_kernel(source(["kv.wait(6e4)"]), [0.5])  # beyond the longest wait of 4 ns cycles
        assert type(k.instruction_list[-1]).__name__ == "IRWait"
        text = refused(source(["kv.wait(1e5)"]))
        assert text.endswith("wait: width 100000.0 s is out of range: 0 s to 87960.9303859 s")
    finally:
        del kv.wait.pre_call
    assert refused(source(["kv.wait(6e4)"])).endswith("wait: width 60000.0 s is out of range: 0 s to 43980.465193 s")


# A value of another kind than Python's own (a numpy scalar, a tuple, a
# register or frame by its number, a kv.Int or kv.Var name) makes the
# program that the plain Python value makes.
@pytest.mark.parametrize("params, args, line, plain", [
    ("", [], "kv.wait(np.float32(1e-6))", "kv.wait(1e-6)"),
    ("", [], "kv.delay(np.float64(2e-7))", "kv.delay(2e-7)"),
    ("", [], "kv.wait_points(np.int64(64))", "kv.wait_points(64)"),
    ("", [], "kv.play(np.int64(1), pulse, np.float32(0.5), np.uint8(3), np.float32(1e6), np.float64(0.5))",
     "kv.play(lo, pulse, 0.5, 3, 1e6, 0.5)"),
    ("", [], "kv.play(lo, pulse, np.int64(1))", "kv.play(lo, pulse, 1.0)"),
    ("", [], "kv.capture((0, 1), np.float32(1e-6), np.int64(0), 1e-6)", "kv.capture([0, 1], 1e-6, 0, 1e-6)"),
    ("", [], "kv.capture(np.arange(2), 1e-6, 0, 1e-6)", "kv.capture([0, 1], 1e-6, 0, 1e-6)"),
    ("", [], "kv.rotate((0, 1), np.complex64(0.5 - 0.5j))", "kv.rotate([0, 1], 0.5 - 0.5j)"),
    ("", [], "kv.threshold((0, 1), np.float32(0.25))", "kv.threshold([0, 1], 0.25)"),
    ("", [], "kv.frame_add((lo, np.int64(2)), np.float32(1e6), 0)", "kv.frame_add([1, 2], 1e6, 0)"),
    ("", [], "kv.frame_add(lo, 1e6, 0.1)", "kv.frame_add([1], 1e6, 0.1)"),
    ("", [], "t: kv.TrgConf = kv.trigger_config(np.float32(0), 1e-7, np.int64(1), 1e-6, ('S2',))",
     "t: kv.TrgConf = kv.trigger_config(0, 1e-7, 1, 1e-6, ['S2'])"),
    ("", [], "kv.trigger_source(('T_1',), np.int64(1))", "kv.trigger_source(['T_1'], 1)"),
    ("", [], "kv.debug(r)", "kv.debug(0)"),
    ("", [], "kv.read_count(np.int32(0))", "kv.read_count(0)"),
    ("", [], "s: kv.Reg = np.int64(4)", "s: kv.Reg = 4"),
    ("", [], "c: kv.Int = 5\n    r = r + c", "r = r + 5"),
    ("m: kv.Var", [np.int64(5)], "r = r + m", "r = r + 5"),
    ("a: kv.Var", [np.float32(0.5)], "kv.play(lo, pulse, a)", "kv.play(lo, pulse, 0.5)"),
    ("s: kv.Reg", [np.int64(3)], "s = s + 1", "s = s + 1"),
    ("s: kv.Reg", [np.uint16(3)], "kv.debug(s)", "kv.debug(s)"),
])
def test_other_kinds_of_values_make_the_plain_program(params, args, line, plain):
    def program(body, values):
        text = HEAD.replace("amp: kv.Var", params) + f"    {body}\n    kv.wait(1e-6)\n"
        return [line.text for line in compile_kernel(text, values).lines]

    assert program(line, args) == program(plain, [arg.item() for arg in args])  # the arguments as Python's own
