"""The built-in kernel functions of every family, called from kernel source."""
import pytest

from corvane.kelvo import _functions as kv
from corvane.kelvo import kernel as K

pytest.importorskip("numpy")  # every test here compiles kernels that use numpy

DECLARATIONS = """def f(r: kv.Reg = 0):
    fr: kv.Frame = kv.frame(1e8, 0, 2)
    e: kv.Envelope = kv.ins_envelope(np.ones(64))
    w: kv.ArbWave = kv.arb_wave('w', np.zeros(64))
"""


FAMILIES = [
    ("kv.wait(1e-6)", "IRWait", ""),
    ("kv.wait_points(64)", "IRWaitPoints", ""),
    ("kv.delay(2e-7)", "IRDelay", "witi 50"),
    ("kv.wait_trigger()", "IRWaitTrig", "wtg"),
    ("kv.trigger_config(0, 1e-7, 1, 1e-6, ['S2'])", "IRTriggerConfigure", "gtsi 0x000000001,1,249,0,24"),
    ("kv.trigger('S2', 'M3')", "IRTrigger", "gtg 0x000000005"),
    ("kv.trigger_source(['T_1', 'T_3'], 1)", "IRSlcTrigSrc", "slctrigsrc 5 1"),
    ("kv.start_count(['T_1', 'T_4'])", "IRStartCount", "cten 0x09"),
    ("kv.stop_count('T_2')", "IRStopCount", "ctdis 0x02"),
    ("kv.read_count(r)", "IRCtrd", "ctrd %A0 0"),
    ("kv.read_count8(r)", "IRCtrd8ch", "ctrd %A0 3"),
    ("kv.read_protocol(r)", "IRCtrdprotocol", "ctrd %A0 1"),
    ("kv.count_check(r)", "IRCrCheck", "ctrd %A0 2"),
    ("kv.clear_pulses()", "IRClrPulse", "clrpulse"),
    ("kv.read_rising_edge()", "IRRdRiEdge", "rdriedge"),
    ("kv.read_pulse_count()", "IRRdPulseCnt", "rdpulsecnt"),
    ("kv.count_channel('CH_8_3')", "IRSlcPulseCntChnl", "slcpulsecntchnl 6"),
    ("kv.debug(r)", "IRDbg", "dbg %A0"),
    ("kv.debug_count(r)", "IRMov2Debug", "ctsto 0"),
    ("kv.play(fr, e, 0.5, 0, 1e6, 0.1)", "IRPlayImm", "plyi 2 0 0 16383 0 536871 33"),
    ("kv.play_continue(2, e, 1.0)", "IRPlayContinue", "plyi 2 0 0 32767 0 0 0"),
    ("kv.play_hold(fr, e, 0.25)", "IRPlaycImm", "plyic 2 0 0 8191 0 0 0"),
    ("kv.load_ddr(w)", "IRLoadDDRImm", "lodiddr 0, 128, 1, 0"),
    ("kv.play_ddr(w)", "IRPlayDDRImm", None),
    ("kv.capture([0, 3], 1e-6, 1e-7, 1e-6)", "IRCapture", "capi 0b00001001 250 25 250 0b0100"),
    ("kv.frame(1e8, 0.5, 3)", "IRFrame", "fmsi 0b00000000000000000000000000001000 53687091 10680707"),
    ("kv.frame_add([0, 3], 1e6, 0.0)", "IRFrameAdd", "Fmai 0b00000000000000000000000000001001 536871 0"),
    ("kv.frame_reset()", "IRFrameRst", "drst"),
    ("kv.rotate([0], 1)", "IRProt", "prot 0x1 32768 0"),
    ("kv.threshold([1, 2], 0.25)", "IRPth", "pth 0x6 8192"),
    ("kv.ins_envelope(np.ones(32))", "IREnvelope", ""),
    ("kv.waveform([[1, 2], [3, 4]])", "IRWaveform", "(2, 2)"),
    ("kv.freq_list([1e8])", "IRFreqlist", ""),
    ("kv.demodulation([1, 2])", "IRDemodule", ""),
    ("kv.arb_wave('w2', np.zeros(64))", "IRArbWaveform", ""),
    ("kv.receive(3)", "IRNlw", "nlw %A3"),
]


@pytest.mark.parametrize("call, kind, text", FAMILIES)
def test_every_family(call, kind, text):
    k = K.form_kernel(DECLARATIONS + f"    {call}\n")
    ir = k.instruction_list[-1]
    assert (type(ir).__name__, ir.line, ir.kernel) == (kind, 5, k)
    if text is not None:  # a DDR play's text needs the passes' fields
        assert str(ir) == text


def test_one_kernel_of_every_family():
    source = DECLARATIONS + "".join(f"    {call}\n" for call, _, _ in FAMILIES)
    k = K.form_kernel(source, [], {"r": 7})
    declared = [(type(ir).__name__, ir.line) for ir in k.instruction_list[:4]]
    assert declared == [("IRMov", 1), ("IRFrame", 2), ("IREnvelope", 3), ("IRArbWaveform", 4)]
    assert str(k.instruction_list[0]) == "movi %A0 7"
    body = k.instruction_list[4:]
    assert [(type(ir).__name__, ir.line) for ir in body] == [(kind, 5 + i) for i, (_, kind, _) in enumerate(FAMILIES)]
    assert [str(ir) for ir, (_, _, text) in zip(body, FAMILIES) if text is not None] == \
        [text for _, _, text in FAMILIES if text is not None]
    assert k.frame_symbol["fr"] is k.instruction_list[1] and k.envelope_symbol["e"] is k.instruction_list[2]


@pytest.mark.parametrize("name", ["capture_count", "load", "load_protocol", "get_count", "send"])
def test_register_reads_are_assignment_forms(name):
    assert getattr(kv, name)() is None and kv.KernelFunction.has_func(name)


def test_conditional_jump_builders():
    jumps = [kv.jump_conditional(1, 5, 1), kv.jump_conditional_neq(1, 5, 1), kv.jump_conditional_gt(1, 5, 1)]
    assert [type(j).__name__ for j in jumps] == ["IRJumpConditional", "IRJumpConditionalNeq", "IRJumpConditionalGt"]
    assert all(j.placeholder == 0 and len(j.tag) == 10 for j in jumps)


def test_type_tags_and_registry():
    tags = ["Frame", "TrgConf", "Envelope", "Waveform", "Freqlist", "Demodulation", "ArbWave", "Var", "Int", "Reg"]
    assert [getattr(kv, tag).__name__ for tag in tags] == tags
    assert kv.Reg[4] is kv.Reg
    assert issubclass(kv.BreakCompileLoop, Exception)
    assert kv.KernelFunction.get_func("wait").__name__ == "wait" and not kv.KernelFunction.has_func("nope")


def test_a_function_registered_before_and_after_the_kernel_loads_is_callable(monkeypatch):
    def shifted(x):
        return kv.debug(x + 1)

    returned = K.function(shifted)
    try:
        assert returned is shifted and K.shifted is shifted
        k = K.form_kernel("def f(r: kv.Reg = 0):\n    kelvo.shifted(r)\n")
        assert str(k.instruction_list[-1]) == "dbg %A1"
    finally:
        del kv.KernelFunction._registry["shifted"]
        del K.shifted, kv.shifted
        kv.__all__.remove("shifted")


def test_the_simulator_sums_simulated_lengths():
    k = K.kernel(_simulated)()
    result = k.simulator.result
    assert result["instructions"] == len(k.instruction_list) and result["samples"] >= 0


def _simulated():
    kv.wait(1e-6)


@pytest.mark.parametrize("call", ["kv.ins_envelope([0.5] * 32, [0.25] * 32)", "kv.arb_wave('w', [0.1] * 64)"])
def test_sample_lists_are_taken_as_arrays(call):
    ir = K.form_kernel(f"def f():\n    {call}\n").instruction_list[-1]
    samples = ir.envelope if hasattr(ir, "envelope") else ir.waveform
    assert samples.dtype.kind in "fc" and samples.size in (32, 64)


@pytest.mark.parametrize("frames", ["fr", "[fr, 3]", "[2, 3]", "2"])
def test_frame_steps_take_declared_frames_or_numbers(frames):
    source = f"def f():\n    fr: kv.Frame = kv.frame(1e8, 0, 2)\n    kv.frame_add({frames}, 1e6, 0.0)\n"
    text = str(K.form_kernel(source).instruction_list[-1])
    mask = 0b1100 if "3" in frames else 0b100
    assert text.startswith(f"Fmai 0b{mask:032b} ")


def test_a_trigger_channel_given_by_number_is_refused_at_its_line():
    with pytest.raises(K.KernelParseError, match=r"line 2, \"kv.trigger\(1\)\":\nFunction Parse Error, .*names such as 'S2', not 1"):
        K.form_kernel("def f():\n    kv.trigger(1)\n")
