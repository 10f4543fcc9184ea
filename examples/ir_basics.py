"""IR objects: tags, texts and the configuration table.

Run with `make demo`. Each later stage of the kernel tool chain makes IR
objects like these, orders them and prints their texts as program lines.
"""
from corvane.kelvo import _ir
from corvane.kelvo._ir import IRBase


class Comment(IRBase):
    """A tiny IR class written in Python: the library's classes work the same way."""

    def __init__(self, text, **kwargs):
        super().__init__(**kwargs)
        self.text = text

    def _pack_cmd(self):
        return self.text

    def _check_attr(self):
        pass

    overhead = 1
    wait_time = 1


for ir in (Comment("nop"), Comment("movi %A0 100")):
    print(f"{ir!r:40}  text={str(ir)!r} length={len(ir)} tag={ir.tag}")

print("trigger channel FS1 ->", _ir.K12MAPPING.DIR["FS1"], "; counter CH_8_1 ->", _ir.COUNT_MAP.DIR["CH_8_1"])
_ir.kelvo_config("envelope_quant", 32767)
print("envelope_quant is now", _ir.global_config["envelope_quant"])
