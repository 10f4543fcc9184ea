"""If, else and loop blocks: opening them, their conditions, their expansion
into wait and jump patterns, their errors, and what a block shares with its
root channel."""
import pytest
np = pytest.importorskip("numpy")

from corvane.compiler import kelvo
from builder_stand_ins import body, jump_targets, names, position

W, J = "QInsWait", "QInsJump"


@pytest.fixture
def channel():
    chan = kelvo.InsChannel(freqs=[1e8])
    chan.ins_variable("a", 0)
    return chan


def compiled_body(channel):
    return body(channel.compile())


# ---- if blocks ------------------------------------------------------------------

def test_empty_if_block_expands_to_twelve_records_and_both_jumps_leave_it(channel):
    channel.ins_if("a == 1")
    queue = compiled_body(channel)
    assert names(queue) == ["QInsMov", W, "QInsJumpWithReg", W, W, W, W, W, W, J, W, W, W, "QInsEnd"]
    # the end marker went; both jumps name the closing wait that follows the block
    assert jump_targets(queue) == {2: 12, 9: 12}


@pytest.mark.parametrize("else_records, padding", [(0, 3), (1, 2), (2, 1), (3, 0), (4, 0)])
def test_if_else_pattern_and_targets(channel, else_records, padding):
    block = channel.ins_if("a == 1")
    first = block.play_zero(1e-7)
    block.wait()
    if else_records:
        alternative = channel.ins_else()
        for _ in range(else_records):
            alternative.play_zero(2e-7)
    after = channel.play_zero(3e-7)
    queue = compiled_body(channel)
    alt = ["QInsPlayZero"] * else_records + [W] * padding
    assert names(queue) == ["QInsMov", W, "QInsJumpWithReg", W, W, *alt, W, J, W, W, "QInsPlayZero", W,
                            "QInsPlayZero", W, "QInsEnd"]
    condition, over = 2, 5 + len(alt) + 1
    assert queue[condition] == block.key_ins and queue[condition] is not block.key_ins
    assert queue[condition].target == first.tag and block.key_ins.target == first.tag
    assert jump_targets(queue) == {condition: position(queue, first.tag), over: position(queue, after.tag)}


def test_an_if_block_ending_another_leaves_no_marker_and_both_jump_past_them(channel):
    with channel.ins_if("a == 1") as outer:
        outer.play_zero(1e-7)
        outer.ins_if("a == 0")
    after = channel.wait()
    queue = compiled_body(channel)
    assert not any(isinstance(r, kelvo.QInsPlaceholder) for r in queue)
    overs = [i for i, r in enumerate(queue) if type(r) is kelvo.QInsJump]
    assert [queue[i].target for i in overs] == [after.tag, after.tag]
    inner_condition = [r for r in queue if type(r) is kelvo.QInsJumpWithReg][1]
    assert inner_condition.target == after.tag  # the inner if body is empty


def test_program_ending_with_an_if_block(channel):
    channel.ins_if("a == 1")
    queue = compiled_body(channel)
    assert names(queue)[-2:] == [W, "QInsEnd"] and names(channel.i_set)[-2:] == ["QInsMov", "InsIF"]
    assert queue[9].target == queue[-2].tag


@pytest.mark.parametrize("formula, cls, fields", [
    ("a == 1", "QInsJumpWithReg", {"reg": 0, "value": 1}),
    ("a==1", "QInsJumpWithReg", {"reg": 0, "value": 1}),
    ("  a  ==1 ", "QInsJumpWithReg", {"reg": 0, "value": 1}),
    ("b == 4294967295", "QInsJumpWithReg", {"reg": 1, "value": 4294967295}),
    ("FREQ_3 == 1", "QInsJumpWithJudge", {"value": 8, "mask": 8}),
    ("FREQ_3 == 0", "QInsJumpWithJudge", {"value": 0, "mask": 8}),
    ("FREQ_0 == 1", "QInsJumpWithJudge", {"value": 1, "mask": 1}),
    ("FREQ_5 == 1", "QInsJumpWithJudge", {"value": 32, "mask": 32}),
    ("FREQ_1 == 5", "QInsJumpWithReg", {"reg": 2, "value": 5}),  # a channel variable named like a judge
])
def test_formula_table(channel, formula, cls, fields):
    channel.ins_variable("b", 0)
    channel.ins_variable("FREQ_1", 0)
    key = channel.ins_if(formula).key_ins
    assert type(key) is getattr(kelvo, cls) and key.target is None
    assert {name: getattr(key, name) for name in fields} == fields


@pytest.mark.parametrize("formula, error, message", [
    ("a = 1", RuntimeError, "The format of formula should be [name] == [value]"),
    ("a == 1 == 2", RuntimeError, "The format of formula should be [name] == [value]"),
    ("FREQ_3 == 2", RuntimeError, "The format of formula [name] == [value], value should in [0, 1], not 2"),
    ("y == 5", RuntimeError, "The specified variable y does not exist"),
    ("FREQ_6 == 1", RuntimeError, "The specified variable FREQ_6 does not exist"),
    ("a\x00b == 1", RuntimeError, "The specified variable a\x00b does not exist"),  # the whole name is told
    ("\ud800 == 1", RuntimeError, "The specified variable \ud800 does not exist"),
    ("FREQ_1 == 2\x00", ValueError, None),
    ("a == x", ValueError, None),
    ("a == 1.5", ValueError, None),
    ("FREQ_2 == one", ValueError, None),
])
def test_formula_errors_leave_the_program_without_the_block(channel, formula, error, message):
    with pytest.raises(error) as raised:
        channel.ins_if(formula)
    if message is not None:
        assert str(raised.value) == message
    assert channel.length == 1 and channel.if_stack == []


def test_formula_is_write_only_and_a_text(channel):
    block = channel.ins_if("a == 1")
    with pytest.raises(RuntimeError) as raised:
        block.formula
    assert str(raised.value) == "InsIF.formula is a static property"
    key = block.key_ins
    with pytest.raises(TypeError):
        block.formula = 1
    with pytest.raises(RuntimeError):
        block.formula = "nothing == 1"
    assert block.key_ins is key
    block.formula = "FREQ_0 == 0"
    assert type(block.key_ins) is kelvo.QInsJumpWithJudge


def test_judge_table():
    assert kelvo.InsIF.ch_judge_name == {f"FREQ_{i}": (1 << i, i) for i in range(6)}


# ---- else ------------------------------------------------------------------------

@pytest.mark.parametrize("steps, message", [
    ("else", "The last call of ins_else must be ins_if, not <class 'NoneType'>"),
    ("if else else", "Please call if before calling else"),
    ("if wait else",
     "The last call of ins_else must be ins_if, not <class 'corvane.compiler.command_assembler.QInsWait'>"),
    ("loop else", "The last call of ins_else must be ins_if, not <class 'corvane.compiler.kelvo.InsLoop'>"),
])
def test_else_errors(steps, message):
    channel = kelvo.InsChannel()
    actions = {"if": lambda: channel.ins_if("FREQ_0 == 1"), "else": channel.ins_else, "wait": channel.wait,
               "loop": lambda: channel.ins_loop(2)}
    *done, failing = steps.split()
    for step in done:
        actions[step]()
    state = (channel.length, list(channel.if_stack))
    with pytest.raises(RuntimeError) as raised:
        actions[failing]()
    assert str(raised.value) == message
    assert (channel.length, list(channel.if_stack)) == state


def test_else_pairs_with_the_latest_open_if(channel):
    first = channel.ins_if("a == 1")
    second = channel.ins_if("a == 0")
    length = channel.length
    else_second = channel.ins_else()
    else_first = channel.ins_else()
    assert channel.length == length and channel.if_stack == []
    assert (second.else_block, else_second._if) == (else_second, second)
    assert (first.else_block, else_first._if) == (else_first, first)
    assert else_first.channel is channel and type(else_first) is kelvo.InsElse


def test_an_if_block_can_give_its_nested_if_an_else(channel):
    """The link to the else block is `else_block`, so ins_else stays an operation of the if block."""
    outer = channel.ins_if("a == 1")
    inner = outer.ins_if("a == 0")
    alternative = outer.ins_else()
    alternative.play_zero(1e-7)
    assert inner.else_block is alternative and outer.else_block is None and callable(outer.ins_else)
    queue = compiled_body(channel)
    assert sum(type(r) is kelvo.QInsPlayZero for r in queue) == 1


# ---- loops -----------------------------------------------------------------------

def test_empty_loop_pattern(channel):
    loop = channel.ins_loop(5)
    queue = compiled_body(channel)
    assert names(queue) == ["QInsMov", "QInsMov", "QInsMov", W, "QInsJumpWithReg", W, W, J, W, W, "QInsEnd"]
    reset, increment, exit_jump, back = queue[1], queue[2], queue[4], queue[7]
    counter = channel.symbol_set[loop.var]
    assert counter == 1
    assert (reset.reg, reset.value, reset.type) == (counter, 0, "=")
    assert (increment.reg, increment.value, increment.type) == (counter, 1, "+")
    assert (exit_jump.reg, exit_jump.value) == (counter, 5)
    assert jump_targets(queue) == {4: 8, 7: 2}  # exit past the marker, back to the increment


def test_loop_pattern_with_body_and_counters(channel):
    with channel.ins_loop(3) as outer:
        first = outer.play_zero(1e-7)
        with outer.ins_loop(2) as inner:
            inner.wait()
    queue = compiled_body(channel)
    back_jumps = [r for r in queue if type(r) is kelvo.QInsJump]
    assert back_jumps[0].target == inner.i_set[0].tag  # inner loop's body starts with its wait
    assert back_jumps[1].target == first.tag
    # the inner counter is allocated first, after the inner body was flattened
    assert (channel.symbol_set[inner.var], channel.symbol_set[outer.var]) == (1, 2)
    before = dict(channel.symbol_set)
    channel.compile()
    assert channel.symbol_set == before


def test_two_loops_get_two_counters_that_stay(channel):
    loops = [channel.ins_loop(2), channel.ins_loop(3)]
    first = [r.reg for r in compiled_body(channel) if type(r) is kelvo.QInsJumpWithReg]
    second = [r.reg for r in compiled_body(channel) if type(r) is kelvo.QInsJumpWithReg]
    assert first == second == [channel.symbol_set[loop.var] for loop in loops] == [1, 2]


def test_loop_flag_follows_the_scopes(channel):
    with channel.ins_loop(3) as outer:
        with pytest.raises(RuntimeError, match="^The current object is already in the loop$"):
            channel.ins_loop(2)
        assert channel.length == 2
        with outer.ins_loop(2):
            pass
        assert channel.looping is False  # one flag: the inner scope cleared it
        channel.ins_loop(2)
    assert channel.ins_loop(2).times == 2
    with pytest.raises(KeyError):
        with channel.ins_loop(4):
            raise KeyError("passes")
    assert channel.looping is False


@pytest.mark.parametrize("times", [0, -1, 2.0, 1.5, True, "3", None, np.float64(2)])
def test_loop_count_must_be_a_whole_number_of_at_least_one(channel, times):
    with pytest.raises(ValueError, match="times"):
        channel.ins_loop(times)
    assert channel.length == 1


@pytest.mark.parametrize("times", [1, 7, np.int32(4), np.uint64(2**32 - 1)])
def test_loop_counts_accepted(channel, times):
    assert channel.ins_loop(times).times is times


def test_loop_counter_with_no_register_left(channel):
    for i in range(15):
        channel.ins_variable(f"v{i}", 0)
    channel.ins_loop(2)
    with pytest.raises(RuntimeError, match="^Up to 16 variables can be configured$"):
        channel.compile()
    assert channel.length == 17  # nothing closing was added


# ---- block objects and their channel ------------------------------------------------

@pytest.mark.parametrize("block_kind, message", [
    ("if", "Capture is not allowed to call in a branch structure"),
    ("else", "Capture is not allowed to call in a branch structure"),
    ("loop", "Calling capture in a loop construct is not allowed"),
])
def test_capture_refused_in_blocks(channel, block_kind, message):
    channel.ins_if("a == 1")
    blocks = {"if": channel.i_set[-1], "else": channel.ins_else(), "loop": channel.ins_loop(2)}
    with pytest.raises(RuntimeError) as raised:
        blocks[block_kind].capture(1e-6)
    assert str(raised.value) == message and blocks[block_kind].i_set == []


def test_every_block_has_the_root_channel(channel):
    with channel.ins_loop(2) as loop:
        block = loop.ins_if("a == 1")
        nested = block.ins_loop(3)
        alternative = loop.ins_else()
    assert {b.channel is channel for b in (loop, block, nested, alternative)} == {True}
    made = kelvo.InsLoop.from_channel(channel)
    assert type(made) is kelvo.InsLoop and made.channel is channel and made.times is None
    assert list(vars(kelvo.InsIF()))[-3:] == ["channel", "key_ins", "else_block"]
    assert list(vars(kelvo.InsElse()))[-2:] == ["channel", "_if"]
    assert list(vars(kelvo.InsLoop()))[-3:] == ["channel", "times", "var"]
    alone = kelvo.InsIF(freqs=[1e8], envelopes=[np.ones(2)])  # a block made on its own keeps its declarations
    assert alone.channel is None and alone.f_set[0].instruction is alone and list(alone.e_set) == [0]


def test_a_derived_channel_opens_blocks():
    class Lab(kelvo.InsChannel):
        pass

    lab = Lab()
    lab.ins_variable("a", 0)
    block = lab.ins_if("a == 1")
    assert block.channel is lab and lab.ins_loop(2).channel is lab
    assert names(body(lab.compile()))[-2:] == [W, "QInsEnd"]


def test_block_variables_are_mapped_by_the_root_channel(channel):
    with channel.ins_loop(2) as loop:
        loop.ins_variable("inner", 5)
        with loop.ins_if("inner == 5") as block:
            block.ins_add("deep", 1)
    channel.ins_variable("later", 1)
    queue = compiled_body(channel)
    moves = {r.tag: r.reg for r in queue if type(r) is kelvo.QInsMov}
    assert loop.symbol_set == {} and block.symbol_set == {}
    table = channel.symbol_set
    assert [table[name] for name in ("a", "inner", "deep", "later", loop.var)] == [0, 1, 2, 3, 4]
    assert moves[loop.i_set[0].tag] == 1 and moves[block.i_set[0].tag] == 2
    assert len(set(table.values())) == len(table)


def test_frames_and_envelopes_declared_on_a_block_are_the_channel_s(channel):
    samples = np.ones(4)
    with channel.ins_loop(2) as loop:
        frame = loop.ins_frame(3e8)
        envelope = loop.evlp_gaussian(1e-8)
        loop.ins_envelope(samples, idx=4)
        loop.play_wave(frame * envelope)
    assert loop.f_set == {} and loop.e_set == {}
    assert channel.f_set[1] is frame and channel.e_set == {0: envelope, 4: channel.e_set[4]}
    assert frame.instruction is channel and (frame * envelope).instruction is channel
    queue = channel.compile()
    assert names(queue)[:4] == ["QInsFrame", "QInsFrame", "QInsEnvelop", "QInsEnvelop"]
    assert queue[1] is frame.format() and queue[3].envelop is samples
