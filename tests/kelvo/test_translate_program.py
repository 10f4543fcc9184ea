"""Program text: unfolding, word addresses, the tag-to-address table and the
text itself, which the assembler must read with every "$N" on its word."""
import pytest
np = pytest.importorskip("numpy")

from corvane.compiler.assembler import Abi
from corvane.kelvo import _translate
from corvane.kelvo._ir import (IRArbWaveform, IRDelay, IRFrame, IRFrameAdd, IRJumpConditional, IRJumpImmNormal,
                               IRJumpInside, IRLoadDDRImm, IRLoop, IRMatch, IRMatchHeader, IRMovReassign, IRNop,
                               IRPlaceholder, IRPlayContinue, IRPlayDDRImm, IRPlayImm, IRPlaycImm, IRProt, IRPth,
                               IRTriggerConfigure, IRWait, IRWaitTrig)
from corvane.kelvo._optimizations import PlayDDROptimizer
from corvane.kelvo._translate import MULTI_WORD, NormalTranslator, unfold_ir
from corvane.kelvo.kernel import form_kernel
from corvane.kelvo.pass_driver import pass_driver
from passes_stand_ins import PassKernel, block, delay, envelope

COMMENT = "# seq idx tag "


def program(ir_list, kernel=None, translator=NormalTranslator):
    kernel = PassKernel() if kernel is None else kernel
    return translator().gen_program(ir_list, kernel)


def addresses(text):
    return [int(line.rsplit(COMMENT, 1)[1]) for line in text.split("\n")]


def machine_words(text):
    """The program words Abi.compile makes of the text, header words dropped."""
    code = Abi.compile(text)
    return [code[i:i + 8] for i in range(24, len(code), 8)]


def placed_envelope(samples=64):
    env = envelope(np.zeros(samples))
    env.envelope_slice = slice(0, samples, 1)
    return env


def test_nop_and_delay_byte_for_byte():
    kernel = PassKernel(base_clock=4e-9)
    assert program([IRNop(), delay(kernel, 10)], kernel) == (
        "nop" + " " * 12 + "# seq idx tag 0\n" + "witi 10" + " " * 8 + "# seq idx tag 1")


def test_module_surface():
    assert _translate.__all__ == ["NormalTranslator", "PlayDDRTranslator"]
    assert MULTI_WORD == {cls: Abi.abi_map[mnemonic].abi_count
                          for cls, mnemonic in [(IRTriggerConfigure, "gtsi"), (IRPlayImm, "plyi"), (IRFrame, "fmsi")]}


# ---- Unfolding --------------------------------------------------------------

def unfold_cases():
    """(name, IR list, expected unfolded list) built from fresh objects."""
    k = PassKernel()
    a, b, c, x, y = (IRMovReassign(i, i) for i in range(5))
    n1, n2, n3, n4 = (IRNop() for _ in range(4))
    d1 = delay(k)
    w1, w2 = IRWait(1e-6), IRWait(2e-6)
    cases = []
    h = block(None, a, w1, b)
    cases.append(("padding after the head, waits left out", [h, n1, d1, x], [h, n1, d1, a, b, x]))
    h1, h2 = block(None, a), block(None, b)
    cases.append(("head after head", [h1, h2, n1], [h1, a, h2, n1, b]))
    h = block(None, a)
    jump = IRJumpImmNormal(a, kernel=k)
    cases.append(("closing jump not taken into the block", [h, n1, jump, n2, n3, n4], [h, n1, a, jump, n2, n3, n4]))
    h = block(None)
    cases.append(("top-level padding before any head, top-level wait", [n1, w2, d1, h], [n1, d1, h]))
    h = block(None, a)
    cases.append(("only padding is taken behind a head", [h, n1, x, y, n2], [h, n1, a, x, y, n2]))
    inner = block(None, b)
    h = block(None, a, inner)
    cases.append(("a block in a block stays whole", [h], [h, a, inner]))
    h = block(IRJumpConditional(0, 1, 0), a)
    cases.append(("any block head", [x, h, d1], [x, h, d1, a]))
    return cases


@pytest.mark.parametrize("case", range(len(unfold_cases())), ids=[case[0] for case in unfold_cases()])
def test_unfold(case):
    _, ir_list, expected = unfold_cases()[case]
    before, tags = list(ir_list), [ir.tag for ir in ir_list]
    assert unfold_ir(ir_list) == expected
    assert ir_list == before and [ir.tag for ir in ir_list] == tags


def test_unfold_drops_markers_and_changes_no_tag():
    a, b = IRNop(), IRNop()
    marker = IRPlaceholder()
    tags = a.tag, b.tag
    assert unfold_ir([a, marker, b]) == [a, b]
    assert (a.tag, b.tag) == tags


def test_dissolved_wait_blocks_are_unfolded_once():
    kernel = PassKernel()
    play = IRPlayDDRImm(IRArbWaveform("w", np.zeros(8)), kernel=kernel)
    move = IRMovReassign(1, 1)
    branch = block(IRJumpConditional(0, 1, 0), IRMovReassign(0, 0))
    ir_list = [branch, IRNop(), block(None, IRWait(1e-6), play, move), IRNop()]
    flat = PlayDDROptimizer().optimize_ir(ir_list)
    assert flat == [branch, ir_list[1], play, move, ir_list[3]]
    assert unfold_ir(flat) == [branch, ir_list[1], branch.ir_sub[0], play, move, ir_list[3]]


@pytest.mark.parametrize("argument", [(IRNop(),), None, type("Derived", (list,), {})([IRNop()])])
def test_unfold_takes_exactly_a_list(argument):
    with pytest.raises(TypeError, match="ir_list"):
        unfold_ir(argument)


# ---- Addresses and the tag table ----------------------------------------------

def test_markers_name_the_first_instruction_after_them():
    a, b = IRMovReassign(1, 1), IRMovReassign(2, 2)
    m1, m2, m3 = IRPlaceholder(), IRPlaceholder(), IRPlaceholder()
    jumps = [IRJumpInside(m1), IRJumpInside(m2), IRJumpInside(m3)]
    tags = [ir.tag for ir in (a, b)]
    kernel = PassKernel()
    text = program(jumps + [a, m1, m2, b, m3], kernel)
    lines = text.split("\n")
    assert len(lines) == 5  # markers print no line
    assert [line.split()[:2] for line in lines[:3]] == [["jali", "$4"], ["jali", "$4"], ["jali", "$5"]]
    assert [a.tag, b.tag] == tags  # the followers keep their own tags
    table = b.index_map
    assert (table[m1.tag], table[m2.tag], table[m3.tag], table[b.tag]) == (4, 4, 5, 4)
    assert kernel.instr_target_map == table


def test_a_case_header_finds_its_body_behind_a_marker():
    header = IRMatchHeader(3)
    body_first = IRMovReassign(0, 7)
    body_first.tag = header.tag  # the header shares its tag with the first instruction of its body
    marker = IRPlaceholder()
    text = program([header, IRMatch(0), IRNop(), marker, body_first])
    assert text.split("\n")[0].split()[:3] == ["csei", "3", "$3"]
    assert addresses(text) == [0, 1, 2, 3]


def test_one_shared_table_merged_into_the_kernel():
    kernel = PassKernel()
    kernel.instr_target_map.update({"kept": 9, "old": 1})
    first, second = IRNop(), IRNop()
    second.tag = first.tag
    other = IRNop()
    other.tag = "old"
    ir_list = [first, other, second]
    program(ir_list, kernel)
    assert first.index_map is other.index_map is second.index_map
    assert first.index_map == {first.tag: 2, "old": 1}  # the later object with a tag wins
    assert kernel.instr_target_map == {"kept": 9, "old": 1, first.tag: 2}


def word_count_cases():
    k = PassKernel(da_srate=8e9, base_clock=4e-9)
    ddr_kernel = PassKernel()  # a DDR play's delay unit needs the default clock
    wave = IRArbWaveform("w", np.zeros(4096))
    return [
        IRPlayImm(0, placed_envelope(), 0.5, 0, 1e8, 0, kernel=k),
        IRPlayContinue(0, placed_envelope(), 0.5, 0, 1e8, 0, kernel=k),
        IRPlaycImm(0, placed_envelope(), 0.5, 0, 1e8, 0, kernel=k),
        IRFrame(1e8, 0, 0),
        IRFrameAdd([0], 1e8, 0),
        IRProt([0], 1),
        IRPth([0], 1),
        IRTriggerConfigure(1e-8, 2e-8, 4, 1e-6, ["S2"], kernel=k),
        IRPlayDDRImm(wave, kernel=ddr_kernel),
        IRLoadDDRImm(wave),
        IRMovReassign(1, 5),
        IRWaitTrig(kernel=k),
        IRArbWaveform("empty text", np.zeros(4)),
    ]


@pytest.mark.parametrize("case", range(len(word_count_cases())),
                         ids=[type(ir).__name__ for ir in word_count_cases()])
def test_addresses_advance_by_the_assemblers_word_count(case):
    ir = word_count_cases()[case]
    mnemonic = str(ir).split(" ")[0].lower()
    words = Abi.abi_map[mnemonic].abi_count if mnemonic else 0
    text = program([IRNop(), ir, IRNop()])
    assert addresses(text) == [0, 1, 1 + words]
    assert len(machine_words(text)) == 2 + words


def _jump_text(self):
    """Three words that name the address of the object after this one."""
    return f"j ${self.index_map.get(self.follower.tag, 0)}"


class JumpingNop(IRNop):
    _pack_cmd = _jump_text


@pytest.mark.parametrize("patched", [False, True], ids=["subclass", "library class patched"])
def test_a_text_unlike_its_library_class_is_counted_and_made_with_the_addresses(monkeypatch, patched):
    if patched:
        monkeypatch.setattr(IRNop, "_pack_cmd", _jump_text)
    jumping = IRNop() if patched else JumpingNop()
    follower = IRMovReassign(1, 1)
    jumping.follower = follower
    text = program([IRMovReassign(0, 0), jumping, follower])
    assert addresses(text) == [0, 1, 4]
    assert text.split("\n")[1].split()[:2] == ["j", "$4"]
    assert len(machine_words(text)) == 5


def test_a_text_of_blanks_takes_no_word_and_reads_as_a_comment():
    empty = IRArbWaveform("w", np.zeros(4))
    text = program([empty, IRNop()])
    assert text.split("\n")[0] == " " * 11 + COMMENT + "0"
    assert addresses(text) == [0, 0]
    assert len(machine_words(text)) == 1


def test_width_counts_an_envelopes_samples_and_an_empty_list_fails():
    kernel = PassKernel()
    text = program([IRNop(), envelope(np.zeros(20))], kernel)
    assert text.split("\n")[0] == "nop" + " " * 25 + COMMENT + "0"
    assert NormalTranslator.get_longest_len([IRNop(), envelope(np.zeros(20))]) == 20
    with pytest.raises(ValueError):
        NormalTranslator.get_longest_len([])
    with pytest.raises(ValueError):
        program([IRPlaceholder()], kernel)


def test_a_derived_translator_chooses_the_width():
    class Wide(NormalTranslator):
        @staticmethod
        def get_longest_len(ir_list):
            return 2

    assert program([IRNop()], translator=Wide) == "nop" + " " * 7 + COMMENT + "0"


# ---- A whole kernel's program, assembled -------------------------------------------

def kernel_program():
    """An IR list in the shape the ordering rules leave, with the jumps and
    their intended targets (each target a movi with its own value)."""
    k = PassKernel(da_srate=8e9, base_clock=4e-9, trig_align_time=0)
    start = IRMovReassign(0, 100)
    env = envelope(np.zeros(64))
    play = IRPlayImm(0, env, 0.5, 0, 1e8, 0, kernel=k)
    wait_block = block(IRWaitTrig(kernel=k), IRWait(1e-6), play, IRMovReassign(1, 101))

    body_marker, end_marker = IRPlaceholder(), IRPlaceholder()
    branch = IRJumpConditional(0, 5, 0)
    branch.placeholder = body_marker
    body_marker.tag = branch.tag
    else_part = IRMovReassign(2, 102)
    over = IRJumpInside(end_marker)
    then_part = IRMovReassign(3, 103)
    after_if = IRMovReassign(4, 104)
    if_block = block(branch, else_part, over, body_marker, then_part, end_marker)

    case_marker = IRPlaceholder()
    header = IRMatchHeader(1)
    case_body = IRMovReassign(5, 105)
    case_body.tag = header.tag
    match_block = block(IRWaitTrig(kernel=k), IRTriggerConfigure(1e-8, 2e-8, 4, 1e-6, ["S2"], kernel=k), header,
                        IRMatch(0), IRFrameAdd([0], 1e8, 0), case_marker, case_body)
    loop = IRLoop(3, start, kernel=k)
    closing = IRJumpImmNormal(start, kernel=k)

    ir_list = [IRFrame(1e8, 0, 0), env, start, wait_block, delay(k, 10), IRNop(), if_block, IRNop(), after_if,
               match_block, loop, closing, IRNop(), IRNop(), IRNop()]
    jumps = {branch: then_part, over: after_if, header: case_body, loop: start, closing: start}
    return ir_list, jumps, k


def target_of(text):
    return int(text.split("$")[1].split()[0])


def test_the_program_text_assembles_with_every_target_on_its_word():
    ir_list, jumps, kernel = kernel_program()
    *_, text = NormalTranslator().translate_ir(ir_list, kernel=kernel, **kernel.compile_params)
    words = machine_words(text)
    lines = text.split("\n")
    # Every instruction line begins where its address says.
    starts = {int(key[1:]) for key in Abi.jump_symbol if key.startswith("$")}
    assert starts == {address for line, address in zip(lines, addresses(text)) if line.split()[0] != "#"}
    assert len(words) == sum(Abi.abi_map[line.split()[0].lower()].abi_count for line in lines)
    for jump, target in jumps.items():
        assert words[target_of(str(jump))] == machine_words(str(target))[0], (str(jump), str(target))


# A parsed kernel whose branches and cases hold the instructions the assembler
# makes two words of (plyi, plyic, Fmai, prot, pth), so that every jump target
# behind them depends on counting words as the assembler does.
TWO_WORD_KERNEL = """def k(amp: kv.Var):
    r: kv.Reg = 0
    s: kv.Reg = 0
    lo: kv.Frame = kv.frame(4.5e9, 0.0, 1)
    env: kv.Envelope = kv.ins_envelope(np.hanning(64))
    kv.rotate([1e8], 0.3)
    kv.threshold([1e8], 0.3)
    kv.wait_trigger()
    if r == 1:
        kv.play_continue(lo, env, amp)
        kv.wait(1e-6)
        s = 11
    else:
        kv.play_hold(1, env, amp)
        kv.wait(1e-6)
        s = 12
    match r:
        case 1:
            kv.frame_add([1], 1e8, 0.1)
            s = 16
        case 2:
            kv.play(lo, env, amp)
            kv.wait(1e-6)
            s = 17
    s = 18
"""

# Each jump of the program, in order, and the first instruction other than
# padding at its target.
TWO_WORD_ROUTES = [
    ("beqi %A0 0x000001 $", "plyi 1 0 0 "),   # if: the body, a continued play
    ("jali $", "csei 1 $"),                    # over the body to the case table
    ("csei 1 $", "Fmai "),
    ("csei 2 $", "plyi 1 0 2 "),
    ("csei 0 $", "movi %A1 18"),              # the defaults: after the match
    ("csei 3 $", "movi %A1 18"),
    ("jali $", "movi %A1 18"),                # the case ends
    ("jali $", "movi %A1 18"),
    ("jali $", "movi %A0 0"),                 # the closing jump
]


def test_a_parsed_kernels_jumps_name_the_assemblers_words():
    text = pass_driver(form_kernel(TWO_WORD_KERNEL, [0.5]))[-1]
    lines = [(instruction.strip(), int(address)) for instruction, address in
             (line.rsplit(COMMENT, 1) for line in text.split("\n"))]
    mnemonics = {instruction.split()[0] for instruction, _ in lines if instruction}
    assert {"plyi", "plyic", "Fmai", "prot", "pth"} <= mnemonics
    words = machine_words(text)
    # The assembler begins every instruction line on the word its comment names.
    starts = [int(key[1:]) for key in Abi.jump_symbol if key.startswith("$")]
    assert starts == [address for instruction, address in lines if instruction]
    assert len(words) == sum(Abi.abi_map[instruction.split()[0].lower()].abi_count
                             for instruction, _ in lines if instruction)
    at = {address: instruction for instruction, address in lines if instruction}
    routes = []
    for instruction, _ in lines:
        if "$" not in instruction:
            continue
        target = target_of(instruction)
        while at[target] == "nop":
            target += 1
        routes.append((instruction.split("$")[0] + "$", at[target]))
    assert len(routes) == len(TWO_WORD_ROUTES)
    for (jump, landing), expected in zip(routes, TWO_WORD_ROUTES):
        assert jump == expected[0] and landing.startswith(expected[1]), (jump, landing)
