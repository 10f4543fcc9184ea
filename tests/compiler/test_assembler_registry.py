"""The instruction-set registry: every class with its base, word count,
format, constants and the operations it defines itself."""
import pytest

from corvane.compiler import assembler
from corvane.compiler.assembler import Abi, BaseAbi

# key, class, base, words, format, constants, own operations
REGISTRY = """
none            BaseAbi            -           0 iBBBB     -                       _init,_raw,__bytes__
commentflag     CommentFlag        BaseAbi     0 iBBBB     -                       -
sectionflag     SectionFlag        BaseAbi     0 iBBBB     -                       _init
nop             NopAbi             BaseAbi     1 iBBBB     -                       _raw
stop            StopAbi            NopAbi      1 iBBBB     -                       _raw
mov             MovAbi             NopAbi      1 iBBBB     -                       _init,_raw
movi            MoviAbi            NopAbi      1 iBBBB     -                       _init,_raw
dbg             DbgAbi             NopAbi      1 iBBBB     -                       _init,_raw
swi             SwiAbi             NopAbi      1 iBBBB     -                       _init,_raw
sw              SwAbi              NopAbi      1 iBBBB     -                       _init,_raw
lw              LwAbi              NopAbi      1 iBBBB     -                       _init,_raw
add             AddAbi             NopAbi      1 iBBBB     op_id=9,op_code=170     _init,_raw
addi            AddiAbi            NopAbi      1 iBBBB     op_id=8,op_code=170     _init,_raw
sub             SubAbi             AddAbi      1 iBBBB     op_id=9,op_code=85      -
subi            SubiAbi            AddiAbi     1 iBBBB     op_id=8,op_code=85      -
mul             MulAbi             AddAbi      1 iBBBB     op_id=11,op_code=0      -
muli            MuliAbi            AddiAbi     1 iBBBB     op_id=10,op_code=0      -
sll             SllAbi             AddAbi      1 iBBBB     op_id=13,op_code=170    -
slli            SlliAbi            AddiAbi     1 iBBBB     op_id=12,op_code=170    -
srl             SrlAbi             AddAbi      1 iBBBB     op_id=13,op_code=85     -
srli            SrliAbi            AddiAbi     1 iBBBB     op_id=12,op_code=85     -
not             NotAbi             NopAbi      1 iBBBB     -                       _init,_raw
and             AndAbi             AddAbi      1 iBBBB     op_id=16,op_code=170    -
andi            AndiAbi            AddiAbi     1 iBBBB     op_id=15,op_code=170    -
or              OrAbi              AddAbi      1 iBBBB     op_id=16,op_code=85     -
ori             OriAbi             AddiAbi     1 iBBBB     op_id=15,op_code=85     -
xor             XorAbi             AddAbi      1 iBBBB     op_id=16,op_code=165    -
xori            XoriAbi            AddiAbi     1 iBBBB     op_id=15,op_code=165    -
eq              EqAbi              AddAbi      1 iBBBB     op_id=18,op_code=0      -
eqi             EqiAbi             AddiAbi     1 iBBBB     op_id=17,op_code=0      -
sltu            SltuAbi            AddAbi      1 iBBBB     op_id=20,op_code=0      -
sltiu           SltiuAbi           AddiAbi     1 iBBBB     op_id=19,op_code=0      -
jal             JalAbi             NopAbi      1 iBBBB     -                       _init,_raw
jali            JaliAbi            NopAbi      1 IHBB      -                       _init,_raw
jr              JrAbi              JalAbi      3 iBBBB     -                       _raw
j               JAbi               JaliAbi     3 IHBB      -                       _raw
blt             BltAbi             NopAbi      1 iBBBB     op_id=36                _init,_raw
blti            BltiAbi            NopAbi      1 IHBB      op_id=34                _init,_raw
beq             BeqAbi             BltAbi      1 iBBBB     op_id=37                -
beqi            BeqiAbi            BltiAbi     1 IHBB      op_id=43                -
bneqi           BneqiAbi           BltiAbi     1 IHBB      op_id=35                -
bnqi            BnqiAbi            BltiAbi     1 IHBB      op_id=35                -
jeq             JeqAbi             NopAbi      1 iBBBB     -                       _init,_raw
jeqi            JeqiAbi            NopAbi      1 IHBB      -                       _init,_raw
jj              JjAbi              JeqAbi      3 iBBBB     -                       _raw
jji             JjiAbi             JaliAbi     3 IHBB      -                       _raw
cse             CseAbi             NopAbi      1 iBBBB     -                       _init
csei            CseiAbi            NopAbi      1 IHBB      -                       _init,_raw
jsw             JswAbi             NopAbi      1 iBBBB     -                       _init,_raw
wtg             WtgAbi             NopAbi      1 iBBBB     -                       _init,_raw
gtsi            GtsiAbi            NopAbi      2 BBIHBBHHH op_id=60,long_id=192    _init,_raw,__bytes__
gtg             GtgAbi             NopAbi      1 BHBI      op_id=61                _init,_raw,__bytes__
wit             WitAbi             NopAbi      1 iBBBB     -                       _init,_raw
witi            WitiAbi            NopAbi      1 iBBBB     -                       _init,_raw
wnt             WntAbi             NopAbi      1 iBBBB     -                       _init,_raw
lop             LopAbi             NopAbi      1 iBBBB     loop_reg=0              _init,_raw
lopi            LopiAbi            NopAbi      1 IHBB      loop_reg=0              _init,_raw
lopd            LopdAbi            LopAbi      1 iBBBB     loop_reg=1              -
lopid           LopidAbi           LopiAbi     1 IHBB      loop_reg=1              -
lopt            LoptAbi            LopAbi      1 iBBBB     loop_reg=2              -
lopit           LopitAbi           LopiAbi     1 IHBB      loop_reg=2              -
lopq            LopqAbi            LopAbi      1 iBBBB     loop_reg=3              -
lopiq           LopiqAbi           LopiAbi     1 IHBB      loop_reg=3              -
jmov            JmovAbi            NopAbi      1 iBBBB     -                       _init,_raw
elw             ElwAbi             NopAbi      1 iBBBB     -                       _init,_raw
eclr            EclrAbi            NopAbi      1 iBBBB     -                       _init,_raw
nlw             NlwAbi             NopAbi      1 iBBBB     -                       _init,_raw
ctrd            CtrdAbi            NopAbi      1 IBBBB     -                       _init,_raw
ctmov           CtmovAbi           NopAbi      1 IBBBB     -                       _init,_raw
nsw             NswAbi             NopAbi      1 iBBBB     -                       _init,_raw
wjr             WjrAbi             NopAbi      1 iBBBB     -                       _raw
caps            CapSetAbi          NopAbi      1 iHBB      enable_judg=0           _init,_raw
cap             CapAbi             NopAbi      1 iBBBB     enable_judg=0           _init,_raw
capi            CapiAbi            NopAbi      1 HHHBB     enable_judg=0           _init,_raw
capi16          Capi16Abi          NopAbi      1 BBBBBHB   enable_judg=0           _init,_raw
capj            CapjAbi            CapAbi      1 iBBBB     enable_judg=1           -
capij           CapijAbi           CapiAbi     1 HHHBB     enable_judg=1           -
pth             PthAbi             NopAbi      2 IHBB      -                       _init,_raw
prot            ProtAbi            NopAbi      2 iHBB      -                       _init,_raw
fms             FmsAbi             NopAbi      1 iBBBB     op_id=65                _init
fmsi            FmsiAbi            NopAbi      2 IHBB      op_id=64                _init,_raw
fma             FmaAbi             FmsAbi      1 iBBBB     op_id=67                -
fmai            FmaiAbi            FmsiAbi     2 IHBB      op_id=66                -
ply             PlyAbi             NopAbi      1 iBBBB     -                       _init
plyi            PlyiAbi            NopAbi      2 IBBBB     op_id=69                _init,_raw
plyic           PlyicAbi           PlyiAbi     2 IBBBB     op_id=70                -
plyiddr         PlyiDDRAbi         NopAbi      2 IHBB      op_id=74                _init,_raw
lodiddr         LodiDDRAbi         PlyiDDRAbi  2 IHBB      op_id=74                _init
frst            FrstAbi            NopAbi      1 iBBBB     -                       _raw
drst            DrstAbi            NopAbi      1 IBBBB     -                       _raw
cten            CtenAbi            NopAbi      1 IBBBB     -                       _init,_raw
ctdis           CtdisAbi           NopAbi      1 IBBBB     -                       _init,_raw
ctsto           CtstoAbi           NopAbi      1 IBBBB     -                       _init,_raw
clrpulse        ClrPulseAbi        NopAbi      1 BIHB      -                       _raw
rdriedge        RdRiEdgeAbi        NopAbi      1 BIHB      -                       _raw
rdpulsecnt      RdPulseCntAbi      NopAbi      1 BIHB      -                       _raw
slcpulsecntchnl SlcPulseCntChnlAbi NopAbi      1 BIHB      -                       _init,_raw
slctrigsrc      SlcTrigSrcAbi      NopAbi      1 BBIBB     -                       _init,_raw
"""

ROWS = [line.split() for line in REGISTRY.strip().splitlines()]
CONSTANTS = ("op_id", "op_code", "loop_reg", "long_id", "enable_judg")


def constants_of(text):
    return {} if text == "-" else {k: int(v) for k, v in (item.split("=") for item in text.split(","))}


def test_registry_keys_in_definition_order():
    library = [key for key in Abi.abi_map if Abi.abi_map[key].__module__ == "corvane.compiler.assembler"]
    assert library == [row[0] for row in ROWS]
    assert all(key == key.lower() for key in Abi.abi_map)


@pytest.mark.parametrize("key,name,base,words,fmt,constants,own", ROWS, ids=[row[0] for row in ROWS])
def test_registered_class(key, name, base, words, fmt, constants, own):
    cls = Abi.abi_map[key]
    assert cls is getattr(assembler, name) and cls.__name__ == name and type(cls) is Abi
    assert cls.__bases__ == ((object,) if base == "-" else (getattr(assembler, base),))
    assert (cls.abi_count, cls.bytes_fmt) == (int(words), fmt)
    assert {c: getattr(cls, c) for c in CONSTANTS if hasattr(cls, c)} == constants_of(constants)
    defined = {op for op in ("_init", "_raw", "__bytes__") if op in vars(cls)}
    assert defined == (set() if own == "-" else set(own.split(",")))
    assert cls.mnemonic == (key if name not in ("CommentFlag", "SectionFlag") else "none")


def test_module_defines_only_the_system_names():
    names = {n for n in vars(assembler) if not n.startswith("__")}
    assert names == {"AsmSyntaxError", "Abi"} | {row[1] for row in ROWS}


def test_derived_classes_set_only_what_differs():
    from corvane.compiler.assembler import AddAbi, CapSetAbi, LodiDDRAbi, SubAbi
    assert {"mnemonic", "op_code"} <= set(vars(SubAbi)) and "op_id" not in vars(SubAbi)
    assert SubAbi._init is AddAbi._init and SubAbi._raw is AddAbi._raw
    assert "abi_count" in vars(CapSetAbi) and "bytes_fmt" in vars(LodiDDRAbi)
    assert "mnemonic" not in vars(assembler.CommentFlag)


def test_class_level_state_is_shared():
    assert Abi.comment_tag == "#" and Abi.section_tag == "."
    assert BaseAbi.abi_map is Abi.abi_map
    assert assembler.AddAbi.compile("nop") == Abi.compile("nop")
    with pytest.raises(TypeError):
        Abi.abi_map["x"] = BaseAbi


@pytest.mark.parametrize("a,b", [("bneqi", "bnqi"), ("lopd", "lop"), ("capj", "cap"), ("capij", "capi")])
def test_keys_that_share_an_encoding(a, b, assemble):
    operands = {"bneqi": "%A1 5 .target", "lopd": "%A1 %A2", "capj": "3 5", "capij": "1 2 3 4 5"}[a]
    assert assemble(f"{a} {operands}") == assemble(f"{b} {operands}")


def test_class_operations_are_class_methods_bound_to_the_class_looked_up():
    """The class operations keep the binding they made for a class, and a
    lookup through another class binds to that one."""
    raw = vars(Abi)["compile"]
    assert isinstance(raw, classmethod) and raw.__func__.__name__ == "compile"
    assert Abi.compile is Abi.compile and Abi.compile.__self__ is Abi

    class Derived(Abi):
        pass

    assert Derived.compile.__self__ is Derived and Derived.parse.__self__ is Derived
    assert Abi.compile.__self__ is Abi and Abi.add_header.__self__ is Abi
    assert Abi.add_header("") == Derived.add_header("")
