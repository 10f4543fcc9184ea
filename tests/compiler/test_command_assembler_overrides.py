"""A subclass of Assembler takes part in loading and linking through its
overrides: each step is called by name, in order, with the results of the
step before; what an override returns is what is used; and an override that
fails leaves the channel as it was."""
import pytest
np = pytest.importorskip("numpy")

from cmdasm_queues import envelope, frame, loop, play, silence, tag
from corvane.compiler import command_assembler as ca

LOAD_STEPS = ["_clear_drive_cache", "extract_envelop", "extract_frame", "divide_cmd"]
LINK_STEPS = ["_link_wave", "_optimize_drive_q", "_optimize_probe_q", "_link_jump"]


class Recording(ca.Assembler):
    """Records every step as (name, arguments, result) and delegates it;
    `fail` names a step that raises after delegating, `change` maps a step
    to a function of its result whose value the step returns instead."""

    def __init__(self, ch_map=None):
        super().__init__(ch_map)
        self.calls, self.fail, self.change = [], None, {}

    def _step(self, name, delegate, *args):
        at = len(self.calls)
        self.calls.append((name, args, None))
        result = delegate(*args)
        if name == self.fail:
            raise RuntimeError(f"{name} failed")
        if name in self.change:
            result = self.change[name](result)
        self.calls[at] = (name, args, result)
        return result

    def _clear_drive_cache(self, drive_ch):
        return self._step("_clear_drive_cache", super()._clear_drive_cache, drive_ch)

    def extract_envelop(self, ch_id, cmdq):
        return self._step("extract_envelop", super().extract_envelop, ch_id, cmdq)

    def extract_frame(self, cmdq):
        return self._step("extract_frame", ca.Assembler.extract_frame, cmdq)

    def divide_cmd(self, ch_id, cmdq):
        return self._step("divide_cmd", super().divide_cmd, ch_id, cmdq)

    def _link_wave(self, drive_ch, cmdq):
        return self._step("_link_wave", super()._link_wave, drive_ch, cmdq)

    def _optimize_drive_q(self, queue, symbol):
        return self._step("_optimize_drive_q", super()._optimize_drive_q, queue, symbol)

    def _optimize_probe_q(self, queue):
        return self._step("_optimize_probe_q", super()._optimize_probe_q, queue)

    def _link_jump(self, drive_queue, probe_queue, drive_symbol, probe_symbol):
        return self._step("_link_jump", super()._link_jump, drive_queue, probe_queue, drive_symbol, probe_symbol)


def program(samples=100, width=1e-07):
    """Frames, envelopes, a trigger wait, a play, a capture and a jump."""
    end = ca.QInsEnd("END")
    return [frame("F"), envelope("E", samples), frame("G"), envelope("H", 33), ca.QInsWaitTrig("W"),
            ca.QInsPlayWave("P", "G", "H", 0.5, 0.0, 0.0), ca.QInsCapture("C", width),
            ca.QInsJump("J", "END"), ca.QInsWait("X"), ca.QInsPlayWave("Q", "F", "E", 0.25, 0.0, 0.0), end]


def state(asm, queue):
    """Everything a load of drive channel 3 (probe channel 1) may change."""
    return {
        "tables": {name: getattr(asm, name)[key] for name, key in [
            ("raw_cmdq", 3), ("envelop_symbol", 3), ("frame_symbol", 3), ("drive_cmdq", 3), ("drive_symbol", 3),
            ("probe_cmdq", 1), ("probe_symbol", 1), ("capture_count", 1), ("capture_points", 1)]},
        "contents": (list(asm.capture_count[1]), [list(p) for p in asm.capture_points[1]]),
        "memory": asm.envelop_cache[3].copy(),
        "slices": [getattr(r, "envelop_slice", None) for r in queue if isinstance(r, ca.QInsEnvelop)],
        "images": asm.assemble(),
    }


def same_images(made, expected):
    """assemble() results alike: per image, per probe channel, every word."""
    return all(a.keys() == b.keys() and all(a[k].dtype == b[k].dtype and np.array_equal(a[k], b[k]) for k in a)
               for a, b in zip(made, expected))


def assert_same_state(now, before):
    assert all(now["tables"][name] is table for name, table in before["tables"].items())
    assert now["contents"] == before["contents"] and now["slices"] == before["slices"]
    assert np.array_equal(now["memory"], before["memory"])
    assert same_images(now["images"], before["images"])


def test_each_step_is_called_in_order_with_the_results_of_the_one_before():
    asm, queue = Recording(), program()
    asm.set_chnl_cmdq(3, queue)
    assert [name for name, _, _ in asm.calls] == LOAD_STEPS + LINK_STEPS
    calls = {name: (args, result) for name, args, result in asm.calls}

    assert calls["_clear_drive_cache"][0] == (3,)
    (ch, given), (envelopes, copies) = calls["extract_envelop"]
    assert ch == 3 and given is queue
    assert calls["extract_frame"][0][0] is copies
    assert calls["divide_cmd"][0][0] == 3 and calls["divide_cmd"][0][1] is copies
    assert calls["_link_wave"][0][0] == 3 and calls["_link_wave"][0][1] is copies

    drive, probe, drive_symbol, _ = calls["_link_wave"][1]
    assert all(a is b for a, b in zip(calls["_optimize_drive_q"][0], (drive, drive_symbol)))
    assert calls["_optimize_probe_q"][0][0] is probe
    kept_drive, kept_symbol = calls["_optimize_drive_q"][1]
    merged, merged_symbol = calls["_optimize_probe_q"][1]
    assert all(a is b for a, b in zip(calls["_link_jump"][0], (kept_drive, merged, kept_symbol, merged_symbol)))
    linked = calls["divide_cmd"][1]
    assert all(a is b for a, b in zip(linked, (*calls["_link_jump"][1], kept_symbol, merged_symbol)))

    stored = (asm.drive_cmdq[3], asm.probe_cmdq[1], asm.drive_symbol[3], asm.probe_symbol[1])
    assert all(a is b for a, b in zip(stored, linked))
    assert asm.envelop_symbol[3] is envelopes and asm.frame_symbol[3] is calls["extract_frame"][1]
    assert asm.raw_cmdq[3] is queue


def test_a_delegating_subclass_gives_the_library_class_s_results():
    plain, recording = ca.Assembler(), Recording()
    for asm in (plain, recording):
        asm.set_probe_delay(1, 4e-08)
        asm.set_drive_delay(3, 2e-08)
        asm.set_chnl_cmdq(3, program())
        asm.set_chnl_cmdq(5, program(samples=40, width=6.4e-08))
    assert same_images(recording.assemble(), plain.assemble())
    assert (recording.capture_count, recording.capture_points) == (plain.capture_count, plain.capture_points)


def test_divide_cmd_on_its_own_calls_the_linking_steps():
    asm = Recording()
    asm.set_chnl_cmdq(3, program())
    asm.calls.clear()
    drive, probe, _, _ = asm.divide_cmd(3, [ca.QInsWaitTrig("t"), ca.QInsCapture("b", 3.2e-08)])
    assert [name for name, _, _ in asm.calls] == ["divide_cmd"] + LINK_STEPS
    assert type(drive[1]) is ca.QInsPlayZero and probe[-1].ins_idx == 0
    assert asm.capture_count[1] == [0, 1, 0, 1]


@pytest.mark.parametrize("step", LOAD_STEPS + LINK_STEPS)
def test_a_failing_step_leaves_the_channel_as_it_was(step):
    asm = Recording()
    asm.set_chnl_cmdq(3, program())
    asm.set_chnl_cmdq(5, program(samples=40))
    replacement = program(samples=300, width=3.2e-08)
    before = state(asm, replacement)
    asm.fail = step
    with pytest.raises(RuntimeError, match=f"{step} failed"):
        asm.set_chnl_cmdq(3, replacement)
    assert_same_state(state(asm, replacement), before)


def test_a_refused_capture_leaves_the_channel_as_it_was_and_reads_as_for_the_library_class():
    queue = [frame("f"), envelope("e", 64), ca.QInsWaitTrig("w"), *loop([play()]), ca.QInsCapture("cap", 3.2e-08)]
    messages = []
    for asm in (ca.Assembler(), Recording()):
        asm.set_chnl_cmdq(3, program())
        before = state(asm, queue)
        with pytest.raises(ca.AssemblyError) as failure:
            asm.set_chnl_cmdq(3, queue)
        assert_same_state(state(asm, queue), before)
        messages.append(str(failure.value))
    assert messages[0] == messages[1] and "QInsCapture(tag='cap'" in messages[0]


def plain_images():
    asm = ca.Assembler()
    asm.set_chnl_cmdq(3, program())
    return asm.assemble()


def unmerged(result):
    """The probe queue left as linking made it, with its own tag map."""
    queue, _ = result
    return queue, {r.tag: i for i, r in enumerate(queue)}


def with_silence(result):
    """One more silence in the drive queue, before its last record."""
    drive, probe, drive_symbol, probe_symbol = result
    extra = silence(1.6e-07)
    drive.insert(len(drive) - 1, extra)
    return drive, probe, {r.tag: i for i, r in enumerate(drive)}, probe_symbol


@pytest.mark.parametrize("step, change, check", [
    ("_optimize_drive_q", lambda result: (list(result[0]), dict(result[1])),
     lambda asm, result: asm.drive_cmdq[3] is result[0] and asm.drive_symbol[3] is result[1]),
    ("_optimize_probe_q", unmerged,
     lambda asm, result: asm.probe_cmdq[1] is result[0] and len(result[0]) > 5 and result[0][-1].ins_idx == 0),
    ("divide_cmd", with_silence,
     lambda asm, result: asm.drive_cmdq[3] is result[0] and not same_images(asm.assemble(), plain_images())),
    ("extract_frame", lambda frames: {**frames, "G": ca.QInsFrame("G", 2e8)},
     lambda asm, result: asm.frame_symbol[3] is result and asm.drive_cmdq[3][3].frame_idx == 0),
], ids=["optimize_drive_q", "optimize_probe_q", "divide_cmd", "extract_frame"])
def test_a_changed_result_is_the_one_used(step, change, check):
    asm = Recording()
    asm.change = {step: change}
    asm.set_chnl_cmdq(3, program())
    result = next(result for name, _, result in asm.calls if name == step)
    assert check(asm, result)
