"""The stand-in's translator: 65816 routines of a LoROM or HiROM image into C
bodies for the runtime's dispatch table.

A recursive-descent walk from the reset, NMI and IRQ vectors finds every
JSR/JSL target and the M/X mode it is reached in (REP/SEP with known
operands set the mode; PLP takes the mode its PHP saved, checked again when
the body runs; after a call the mode is assumed unchanged and checked).
Each (routine, mode) becomes one body that steps through the guest
instructions with the interpreter's costs. What the translator does not
take on (indirect jumps, block moves, interrupts, mode switches it cannot
follow, code outside ROM) it leaves to the interpreter floor: the body hands
the routine back at that instruction, and the progress output says where
and why.
"""
import os

# Base CPU cycles per opcode with 8-bit M and X (the interpreter core's table).
CYCLES = [
    7, 6, 7, 4, 5, 3, 5, 6, 3, 2, 2, 4, 6, 4, 6, 5,
    2, 5, 5, 7, 5, 4, 6, 6, 2, 4, 2, 2, 6, 4, 7, 5,
    6, 6, 8, 4, 3, 3, 5, 6, 4, 2, 2, 5, 4, 4, 6, 5,
    2, 5, 5, 7, 4, 4, 6, 6, 2, 4, 2, 2, 4, 4, 7, 5,
    6, 6, 2, 4, 7, 3, 5, 6, 3, 2, 2, 3, 3, 4, 6, 5,
    2, 5, 5, 7, 7, 4, 6, 6, 2, 4, 3, 2, 4, 4, 7, 5,
    6, 6, 6, 4, 3, 3, 5, 6, 4, 2, 2, 6, 5, 4, 6, 5,
    2, 5, 5, 7, 4, 4, 6, 6, 2, 4, 4, 2, 6, 4, 7, 5,
    3, 6, 4, 4, 3, 3, 3, 6, 2, 2, 2, 3, 4, 4, 4, 5,
    2, 6, 5, 7, 4, 4, 4, 6, 2, 5, 2, 2, 4, 5, 5, 5,
    2, 6, 2, 4, 3, 3, 3, 6, 2, 2, 2, 4, 4, 4, 4, 5,
    2, 5, 5, 7, 4, 4, 4, 6, 2, 4, 2, 2, 4, 4, 4, 5,
    2, 6, 3, 4, 3, 3, 5, 6, 2, 2, 2, 3, 4, 4, 6, 5,
    2, 5, 5, 7, 6, 4, 6, 6, 2, 4, 3, 3, 6, 4, 7, 5,
    2, 6, 3, 4, 3, 3, 5, 6, 2, 2, 2, 3, 4, 4, 6, 5,
    2, 5, 5, 7, 5, 4, 6, 6, 2, 4, 4, 2, 8, 4, 7, 5,
]

# Internal cycles ahead of a data access (the core's idle table): fixed count,
# dynamic (DL != 0, index cycle), read-modify-write, width from X.
IDLE_FIXED, IDLE_DYN, IDLE_RMW, IDLE_XW = 0x03, 0x10, 0x20, 0x40


def _idle_table():
    t = [0] * 256
    for base in (0x00, 0x20, 0x40, 0x60, 0xA0, 0xC0, 0xE0):
        for mode in (0x05, 0x07, 0x11, 0x12, 0x17, 0x19, 0x1D):
            t[base + mode] = IDLE_DYN
        t[base + 0x01] = IDLE_DYN | 1
        t[base + 0x15] = IDLE_DYN | 1
        t[base + 0x03] = 1
        t[base + 0x13] = 2

    def put(ops, v):
        for op in ops:
            t[op] = v
    put((0x85, 0x87, 0x92, 0x97, 0x64, 0x24, 0x3C), IDLE_DYN)
    put((0x81, 0x91, 0x95, 0x74, 0x34), IDLE_DYN | 1)
    put((0x83, 0x99, 0x9D, 0x9E), 1)
    put((0x93,), 2)
    put((0xA6, 0xBE, 0xA4, 0xBC, 0xE4, 0xC4, 0x86, 0x84), IDLE_DYN | IDLE_XW)
    put((0xB6, 0xB4, 0x96, 0x94), IDLE_DYN | IDLE_XW | 1)
    put((0x06, 0x26, 0x46, 0x66, 0xC6, 0xE6, 0x04, 0x14), IDLE_DYN | IDLE_RMW)
    put((0x16, 0x36, 0x56, 0x76, 0xD6, 0xF6), IDLE_DYN | IDLE_RMW | 1)
    put((0x0E, 0x2E, 0x4E, 0x6E, 0xCE, 0xEE, 0x0C, 0x1C), IDLE_RMW)
    put((0x1E, 0x3E, 0x5E, 0x7E, 0xDE, 0xFE), IDLE_RMW | 1)
    put((0x48, 0xDA, 0x5A, 0x08, 0x8B, 0x0B, 0x4B, 0x62, 0x20, 0x7C), 1)
    put((0x68, 0xFA, 0x7A, 0x28, 0xAB, 0x2B, 0x60, 0x6B, 0x40), 2)
    return t


IDLE = _idle_table()

# Addressing modes and operand lengths (imm_m / imm_x follow the widths).
LEN = {"imp": 0, "imm_m": None, "imm_x": None, "imm8": 1, "dp": 1, "dpx": 1, "dpy": 1, "dpi": 1, "dpxi": 1,
       "dpiy": 1, "dpil": 1, "dpily": 1, "abs": 2, "absx": 2, "absy": 2, "long": 3, "longx": 3, "sr": 1,
       "sriy": 1, "rel8": 1, "rel16": 2, "absi": 2, "absxi": 2, "absil": 2, "blk": 2, "imm16": 2}

OPS = {}
READ_OPS = {0x00: "ora", 0x20: "and", 0x40: "eor", 0x60: "adc", 0xA0: "lda", 0xC0: "cmp", 0xE0: "sbc"}
GROUP_MODES = {0x01: "dpxi", 0x03: "sr", 0x05: "dp", 0x07: "dpil", 0x09: "imm_m", 0x0D: "abs", 0x0F: "long",
               0x11: "dpiy", 0x12: "dpi", 0x13: "sriy", 0x15: "dpx", 0x17: "dpily", 0x19: "absy", 0x1D: "absx",
               0x1F: "longx"}
for base, name in READ_OPS.items():
    for off, mode in GROUP_MODES.items():
        OPS[base + off] = (name, mode)
for off, mode in GROUP_MODES.items():
    if mode != "imm_m":
        OPS[0x80 + off] = ("sta", mode)
OPS.update({
    0x64: ("stz", "dp"), 0x74: ("stz", "dpx"), 0x9C: ("stz", "abs"), 0x9E: ("stz", "absx"),
    0x86: ("stx", "dp"), 0x96: ("stx", "dpy"), 0x8E: ("stx", "abs"),
    0x84: ("sty", "dp"), 0x94: ("sty", "dpx"), 0x8C: ("sty", "abs"),
    0xA2: ("ldx", "imm_x"), 0xA6: ("ldx", "dp"), 0xB6: ("ldx", "dpy"), 0xAE: ("ldx", "abs"), 0xBE: ("ldx", "absy"),
    0xA0: ("ldy", "imm_x"), 0xA4: ("ldy", "dp"), 0xB4: ("ldy", "dpx"), 0xAC: ("ldy", "abs"), 0xBC: ("ldy", "absx"),
    0xE0: ("cpx", "imm_x"), 0xE4: ("cpx", "dp"), 0xEC: ("cpx", "abs"),
    0xC0: ("cpy", "imm_x"), 0xC4: ("cpy", "dp"), 0xCC: ("cpy", "abs"),
    0x24: ("bit", "dp"), 0x2C: ("bit", "abs"), 0x34: ("bit", "dpx"), 0x3C: ("bit", "absx"), 0x89: ("biti", "imm_m"),
    0x04: ("tsb", "dp"), 0x0C: ("tsb", "abs"), 0x14: ("trb", "dp"), 0x1C: ("trb", "abs"),
    0x10: ("bpl", "rel8"), 0x30: ("bmi", "rel8"), 0x50: ("bvc", "rel8"), 0x70: ("bvs", "rel8"),
    0x90: ("bcc", "rel8"), 0xB0: ("bcs", "rel8"), 0xD0: ("bne", "rel8"), 0xF0: ("beq", "rel8"),
    0x80: ("bra", "rel8"), 0x82: ("brl", "rel16"),
    0x18: ("clc", "imp"), 0x38: ("sec", "imp"), 0x58: ("cli", "imp"), 0x78: ("sei", "imp"), 0xB8: ("clv", "imp"),
    0xD8: ("cld", "imp"), 0xF8: ("sed", "imp"), 0xC2: ("rep", "imm8"), 0xE2: ("sep", "imm8"), 0xFB: ("xce", "imp"),
    0xAA: ("tax", "imp"), 0xA8: ("tay", "imp"), 0xBA: ("tsx", "imp"), 0x9B: ("txy", "imp"), 0xBB: ("tyx", "imp"),
    0x8A: ("txa", "imp"), 0x98: ("tya", "imp"), 0x9A: ("txs", "imp"), 0x1B: ("tcs", "imp"), 0x3B: ("tsc", "imp"),
    0x5B: ("tcd", "imp"), 0x7B: ("tdc", "imp"), 0xEB: ("xba", "imp"),
    0xE8: ("inx", "imp"), 0xC8: ("iny", "imp"), 0xCA: ("dex", "imp"), 0x88: ("dey", "imp"),
    0x48: ("pha", "imp"), 0xDA: ("phx", "imp"), 0x5A: ("phy", "imp"), 0x68: ("pla", "imp"), 0xFA: ("plx", "imp"),
    0x7A: ("ply", "imp"), 0x08: ("php", "imp"), 0x28: ("plp", "imp"), 0x8B: ("phb", "imp"), 0xAB: ("plb", "imp"),
    0x0B: ("phd", "imp"), 0x2B: ("pld", "imp"), 0x4B: ("phk", "imp"), 0xF4: ("pea", "imm16"), 0xD4: ("pei", "dp"),
    0x62: ("per", "rel16"),
    0x4C: ("jmp", "abs"), 0x5C: ("jml", "long"), 0x6C: ("jmpi", "absi"), 0x7C: ("jmpxi", "absxi"),
    0xDC: ("jmli", "absil"), 0x20: ("jsr", "abs"), 0xFC: ("jsrxi", "absxi"), 0x22: ("jsl", "long"),
    0x60: ("rts", "imp"), 0x6B: ("rtl", "imp"), 0x40: ("rti", "imp"),
    0x00: ("brk", "imm8"), 0x02: ("cop", "imm8"), 0x42: ("wdm", "imm8"), 0xEA: ("nop", "imp"),
    0xCB: ("wai", "imp"), 0xDB: ("stp", "imp"), 0x44: ("mvp", "blk"), 0x54: ("mvn", "blk"),
})
for base, name in ((0x00, "asl"), (0x20, "rol"), (0x40, "lsr"), (0x60, "ror"), (0xC0, "dec"), (0xE0, "inc")):
    for off, mode in ((0x06, "dp"), (0x0E, "abs"), (0x16, "dpx"), (0x1E, "absx")):
        OPS[base + off] = (name, mode)
for op, name in ((0x0A, "asl"), (0x2A, "rol"), (0x4A, "lsr"), (0x6A, "ror"), (0x3A, "dec"), (0x1A, "inc")):
    OPS[op] = (name + "_a", "imp")
assert len(OPS) == 256

# Instructions left to the interpreter, and why (the progress output says so).
HANDED = {
    "jmpi": "indirect jump", "jmpxi": "indirect jump", "jmli": "indirect jump", "jsrxi": "indirect call",
    "rti": "return from interrupt", "brk": "software interrupt", "cop": "software interrupt",
    "wai": "wait for interrupt", "stp": "stop", "mvn": "block move", "mvp": "block move", "xce": "mode switch",
    "wdm": "reserved opcode", "jml": "jump to another bank",
}
RMW = {"asl", "rol", "lsr", "ror", "dec", "inc", "tsb", "trb"}
FNV_OFFSET, FNV_PRIME = 2166136261, 16777619


def fnv1a(data):
    h = FNV_OFFSET
    for b in data:
        h = ((h ^ b) * FNV_PRIME) & 0xFFFFFFFF
    return h


class Rom:
    """The image and its mapping (LoROM or HiROM, from the internal header)."""

    def __init__(self, image):
        self.image = image
        self.hirom = self._score(0xFFC0) > self._score(0x7FC0)
        self.ram = {}  # 24-bit WRAM address -> byte, for routines copied there

    def _score(self, at):
        if len(self.image) < at + 0x40:
            return -1
        comp = self.image[at + 0x1C] | self.image[at + 0x1D] << 8
        check = self.image[at + 0x1E] | self.image[at + 0x1F] << 8
        mode = self.image[at + 0x15]
        score = 2 if (comp ^ check) == 0xFFFF else 0
        if (mode & 0x0F) == (1 if at == 0xFFC0 else 0):
            score += 1
        return score

    def offset(self, address):
        bank, a = address >> 16, address & 0xFFFF
        if self.hirom:
            if bank & 0x40 and (bank & 0x7F) < 0x7E:
                off = ((bank & 0x3F) << 16) | a
            elif not bank & 0x40 and a >= 0x8000:
                off = ((bank & 0x3F) << 16) | a
            else:
                return None
        else:
            if (bank & 0x7F) >= 0x7E or a < 0x8000:
                return None
            off = ((bank & 0x7F) << 15) | (a & 0x7FFF)
        return off % len(self.image) if self.image else None

    def byte(self, address):
        address &= 0xFFFFFF
        if address in self.ram:
            return self.ram[address]
        off = self.offset(address)
        return None if off is None else self.image[off]

    def word(self, address):
        lo, hi = self.byte(address), self.byte((address & 0xFF0000) | ((address + 1) & 0xFFFF))
        return None if lo is None or hi is None else lo | hi << 8


class Insn:
    def __init__(self, pc, op, name, mode, operand, length):
        self.pc, self.op, self.name, self.mode, self.operand, self.length = pc, op, name, mode, operand, length


def decode(rom, pc, m, x):
    op = rom.byte(pc)
    if op is None:
        return None
    name, mode = OPS[op]
    n = LEN[mode]
    if mode == "imm_m":
        n = 1 if m else 2
    elif mode == "imm_x":
        n = 1 if x else 2
    bank = pc & 0xFF0000
    operand = 0
    for i in range(n):
        b = rom.byte(bank | ((pc + 1 + i) & 0xFFFF))
        if b is None:
            return None
        operand |= b << (8 * i)
    return Insn(pc, op, name, mode, operand, 1 + n)


def next_pc(pc, n):
    return (pc & 0xFF0000) | ((pc + n) & 0xFFFF)


class Routine:
    """One (entry, M, X) body: its instructions by (pc, state)."""

    def __init__(self, entry, m, x):
        self.entry, self.m, self.x = entry, m, x
        self.nodes = {}      # (pc, m, x, pstack) -> Insn or None (hand back there)
        self.handed = {}     # node key -> reason
        self.calls = []      # (target, m, x, long)


MAX_NODES = 4000


class Translator:
    def __init__(self, rom, log, inline):
        self.rom = rom
        self.log = log
        self.inline = inline  # routine entry -> inline parameter bytes after a call to it
        self.routines = {}   # (entry, m, x) -> Routine
        self.queue = []
        self.unknown = []    # (call site, target) reached with an M/X mode the walk does not know

    def want(self, entry, m, x):
        key = (entry & 0xFFFFFF, m, x)
        if key not in self.routines:
            self.routines[key] = None
            self.queue.append(key)

    def in_code(self, pc):
        return self.rom.byte(pc) is not None

    def walk_vector(self, start, m, x):
        """Discovery only: follow the code from a vector (its mode may be
        unknown, None) and collect the calls it makes."""
        seen = set()
        work = [(start, m, x)]
        while work and len(seen) < MAX_NODES:
            pc, m, x = work.pop()
            if (pc, m, x) in seen or not self.in_code(pc):
                continue
            seen.add((pc, m, x))
            op = self.rom.byte(pc)
            name, mode = OPS[op]
            if (mode == "imm_m" and m is None) or (mode == "imm_x" and x is None):
                continue
            insn = decode(self.rom, pc, m if m is not None else 1, x if x is not None else 1)
            if insn is None:
                continue
            for succ, sm, sx in self.successors(insn, m, x, discover=True):
                work.append((succ, sm, sx))

    def successors(self, insn, m, x, discover=False):
        name, pc = insn.name, insn.pc
        nxt = next_pc(pc, insn.length)
        if name in ("rep", "sep"):
            bits = insn.operand
            if name == "rep":
                m = 0 if bits & 0x20 else m
                x = 0 if bits & 0x10 else x
            else:
                m = 1 if bits & 0x20 else m
                x = 1 if bits & 0x10 else x
            return [(nxt, m, x)]
        if name in ("jsr", "jsl"):
            target = insn.operand if name == "jsl" else (pc & 0xFF0000) | insn.operand
            if m is not None and x is not None and self.in_code(target):
                self.want(target, m, x)
            elif self.in_code(target):
                self.unknown.append((pc, target))
            return [(next_pc(nxt, self.inline.get(target, 0)), m, x)]
        if name in ("rts", "rtl", "rti", "stp", "jmpi", "jmpxi", "jmli", "brk", "cop"):
            return []
        if name == "jml":
            return [(insn.operand, m, x)] if discover else []
        if name == "jmp":
            return [((pc & 0xFF0000) | insn.operand, m, x)]
        if name == "bra":
            return [(next_pc(nxt, (insn.operand ^ 0x80) - 0x80), m, x)]
        if name == "brl":
            return [(next_pc(nxt, insn.operand), m, x)]
        if insn.mode == "rel8":
            return [(nxt, m, x), (next_pc(nxt, (insn.operand ^ 0x80) - 0x80), m, x)]
        if name == "plp":
            return [(nxt, None, None)] if discover else [(nxt, m, x)]
        if name == "xce":
            return [(nxt, 1, 1)] if discover else []
        return [(nxt, m, x)]

    def walk_routine(self, key):
        entry, m0, x0 = key
        r = Routine(entry, m0, x0)
        work = [(entry, m0, x0, ())]
        while work:
            node = work.pop()
            if node in r.nodes:
                continue
            pc, m, x, ps = node
            if len(r.nodes) >= MAX_NODES:
                r.nodes[node] = None
                r.handed[node] = "routine too large"
                continue
            insn = decode(self.rom, pc, m, x) if self.in_code(pc) else None
            if insn is None:
                r.nodes[node] = None
                r.handed[node] = "code outside ROM"
                continue
            if (pc & 0xFF0000) != (entry & 0xFF0000) and insn.name not in HANDED:
                pass
            r.nodes[node] = insn
            if insn.name in HANDED:
                r.handed[node] = HANDED[insn.name]
                continue
            if insn.name == "php":
                work.append((next_pc(pc, 1), m, x, (ps + ((m, x),))[-4:]))
                continue
            if insn.name == "plp":
                pm, px = ps[-1] if ps else (m, x)
                work.append((next_pc(pc, 1), pm, px, ps[:-1]))
                continue
            for succ, sm, sx in self.successors(insn, m, x):
                if insn.name in ("jsr", "jsl"):
                    target = insn.operand if insn.name == "jsl" else (pc & 0xFF0000) | insn.operand
                    r.calls.append((target, m, x, insn.name == "jsl"))
                work.append((succ, sm, sx, ps))
        self.routines[key] = r

    def run(self, vectors):
        for start, m, x in vectors:
            self.walk_vector(start, m, x)
        while self.queue:
            self.walk_routine(self.queue.pop(0))
        return {k: v for k, v in self.routines.items() if v is not None}


# ---- C emission -----------------------------------------------------------------

def body_name(entry, m, x):
    return "fw_%06X_m%dx%d" % (entry, m, x)


def label(node):
    pc, m, x, ps = node
    return "L_%06X_%d%d_%s" % (pc, m, x, "".join("%d%d" % p for p in ps) or "n")


class Emitter:
    def __init__(self, rom, routines, inline):
        self.rom = rom
        self.routines = routines
        self.inline = inline

    def idle(self, insn, m, x, write=False):
        info = IDLE[insn.op]
        if not info:
            return "0"
        fixed = info & IDLE_FIXED
        rmw = bool(info & IDLE_RMW)
        if rmw and write:
            fixed += 1
        if not info & IDLE_DYN:
            return str(fixed)
        narrow = x if info & IDLE_XW else m
        wide = 0 if narrow else (2 if rmw else 1)
        return "%d + fw_extra(&k, %d)" % (fixed, wide)

    def address(self, insn, m, x, read, out):
        """C lines forming the data address pair (ad, ah) of insn."""
        o, mode = insn.operand, insn.mode
        idle = self.idle(insn, m, x)
        dpp = "if (c->d & 0xFF) { k.cyc++; }"

        def index_pen(base, reg):
            if not read:
                return ""
            if not x:
                return "k.cyc++;"
            return "if ((((uint32_t)(%s)) ^ ((uint32_t)(%s) + c->%s)) & 0xFF00) { k.cyc++; }" % (base, base, reg)
        if mode in ("dp", "dpx", "dpy"):
            extra = {"dp": "", "dpx": " + c->x", "dpy": " + c->y"}[mode]
            out.append("%s t = (uint32_t)c->d + 0x%02X%s; ad = FW_B0(t); ah = FW_B0H(t);" % (dpp, o, extra))
        elif mode in ("dpi", "dpxi", "dpiy"):
            extra = " + c->x" if mode == "dpxi" else ""
            out.append("%s t = (uint32_t)c->d + 0x%02X%s; p16 = fw_rd16(c, &k, FW_B0(t), FW_B0H(t), %s);"
                       % (dpp, o, extra, idle))
            if mode == "dpiy":
                out.append("%s t = ((uint32_t)c->db << 16 | p16) + c->y; ad = FW_L(t); ah = FW_LH(t);"
                           % index_pen("p16", "y"))
            else:
                out.append("t = (uint32_t)c->db << 16 | p16; ad = FW_L(t); ah = FW_LH(t);")
        elif mode in ("dpil", "dpily"):
            out.append("%s t = (uint32_t)c->d + 0x%02X; p16 = fw_rd16(c, &k, FW_B0(t), FW_B0H(t), %s);"
                       % (dpp, o, idle))
            out.append("t = (uint32_t)fw_rd8(c, &k, FW_B0(t + 2), %s) << 16 | p16;" % self.idle(insn, m, x))
            if mode == "dpily":
                out.append("t += c->y;")
            out.append("ad = FW_L(t); ah = FW_LH(t);")
        elif mode == "abs":
            out.append("t = (uint32_t)c->db << 16 | 0x%04X; ad = FW_L(t); ah = FW_LH(t);" % o)
        elif mode in ("absx", "absy"):
            reg = mode[-1]
            out.append("%s t = ((uint32_t)c->db << 16 | 0x%04X) + c->%s; ad = FW_L(t); ah = FW_LH(t);"
                       % (index_pen("0x%04X" % o, reg), o, reg))
        elif mode == "long":
            out.append("ad = 0x%06X; ah = FW_LH(0x%06X);" % (o, o))
        elif mode == "longx":
            out.append("t = 0x%06X + c->x; ad = FW_L(t); ah = FW_LH(t);" % o)
        elif mode == "sr":
            out.append("t = (uint32_t)c->s + 0x%02X; ad = FW_B0(t); ah = FW_B0H(t);" % o)
        elif mode == "sriy":
            out.append("t = (uint32_t)c->s + 0x%02X; p16 = fw_rd16(c, &k, FW_B0(t), FW_B0H(t), %s);" % (o, idle))
            out.append("t = ((uint32_t)c->db << 16 | p16) + c->y; ad = FW_L(t); ah = FW_LH(t);")
        else:
            raise ValueError(mode)

    def load(self, insn, m, x, narrow, out):
        """v = the operand of a reading instruction."""
        if insn.mode in ("imm_m", "imm_x"):
            if not narrow:
                out.append("k.cyc++;")
            out.append("v = 0x%04X;" % insn.operand)
            return
        self.address(insn, m, x, True, out)
        if narrow:
            out.append("v = fw_rd8(c, &k, ad, %s);" % self.idle(insn, m, x))
        else:
            out.append("k.cyc++; v = fw_rd16(c, &k, ad, ah, %s);" % self.idle(insn, m, x))

    def store(self, insn, m, x, narrow, value, out):
        self.address(insn, m, x, False, out)
        if narrow:
            out.append("fw_wr8(c, &k, ad, (uint8_t)(%s), %s);" % (value, self.idle(insn, m, x, True)))
        else:
            out.append("k.cyc++; fw_wr16(c, &k, ad, ah, (uint16_t)(%s), %s);" % (value, self.idle(insn, m, x, True)))

    def insn_code(self, r, node, insn, succ_label, out):
        """The instruction's C lines; control leaves through `goto` or `return`."""
        pc, m, x, ps = node
        name = insn.name
        wm, wx = int(not m), int(not x)
        nxt = next_pc(pc, insn.length)
        bank = pc & 0xFF0000
        out.append("if (io_ignored) recomp_abort_countdown();")
        out.append("if (due) FW_HAND(0x%06X);" % pc)
        if name in ("rts", "rtl"):
            # Only the plain return to the body's caller is translated; a
            # routine that moved its return address ends on the interpreter.
            # (A routine that skips inline parameters has moved its return
            # address past them.)
            n = 2 if name == "rts" else 3
            skip = self.inline.get(r.entry, 0)
            want = "ret0" if not skip else "(int32_t)((ret0 & ~0xFFFF) | ((ret0 + %d) & 0xFFFF))" % skip
            out.append("if (kind != %d || c->s != s0 || fw_peek_return(c, c->s, %d) != %s) FW_HAND(0x%06X);"
                       % (n, n, want, pc))
        out.append("fw_begin(c, &k, 0x%06X, 0x%02X, %d);" % (pc, insn.op, CYCLES[insn.op]))
        for i in range(1, insn.length):
            b = self.rom.byte(bank | ((pc + i) & 0xFFFF))
            out.append("fw_code(c, &k, 0x%06X, 0x%02X);" % (bank | ((pc + i) & 0xFFFF), b))
        end = "due = fw_end(c, &k);"
        read_ops = {"ora": "fw_set_a(c, c->a | v, %d);" % wm, "and": "fw_set_a(c, c->a & v, %d);" % wm,
                    "eor": "fw_set_a(c, c->a ^ v, %d);" % wm, "adc": "fw_adc(c, v, %d, 0);" % wm,
                    "sbc": "fw_adc(c, v, %d, 1);" % wm, "lda": "fw_set_a(c, v, %d);" % wm,
                    "cmp": "fw_cmp(c, c->a, v, %d);" % wm, "bit": "fw_bit(c, v, %d);" % wm,
                    "biti": "c->flag_z = ((c->a & v%s) == 0);" % (" & 0xFF" if m else ""),
                    "ldx": "fw_set_index(c, &c->x, v, %d);" % wx, "ldy": "fw_set_index(c, &c->y, v, %d);" % wx,
                    "cpx": "fw_cmp(c, c->x, v, %d);" % wx, "cpy": "fw_cmp(c, c->y, v, %d);" % wx}
        succ = succ_label

        def fall(nm=m, nx=x, nps=ps):
            """Charge the instruction, go on at the next one."""
            out.append(end)
            out.append("goto %s;" % succ(nxt, nm, nx, nps))
        if name in read_ops:
            narrow = x if name in ("ldx", "ldy", "cpx", "cpy") else m
            self.load(insn, m, x, narrow, out)
            out.append(read_ops[name])
            return fall()
        if name in ("sta", "stz", "stx", "sty"):
            value = {"sta": "c->a", "stz": "0", "stx": "c->x", "sty": "c->y"}[name]
            self.store(insn, m, x, x if name in ("stx", "sty") else m, value, out)
            return fall()
        if name in RMW:
            self.address(insn, m, x, False, out)
            if m:
                out.append("v = fw_rd8(c, &k, ad, %s);" % self.idle(insn, m, x))
                out.append("fw_wr8(c, &k, ad, (uint8_t)fw_%s(c, v, 0), %s);" % (name, self.idle(insn, m, x, True)))
            else:
                out.append("k.cyc += 2; v = fw_rd16(c, &k, ad, ah, %s);" % self.idle(insn, m, x))
                out.append("fw_wr16_rmw(c, &k, ad, ah, fw_%s(c, v, 1), %s);" % (name, self.idle(insn, m, x, True)))
            return fall()
        if name.endswith("_a"):
            op = name[:-2]
            if m:
                out.append("c->a = (uint16_t)((c->a & 0xFF00) | fw_%s(c, c->a & 0xFF, 0));" % op)
            else:
                out.append("c->a = fw_%s(c, c->a, 1);" % op)
            return fall()
        if insn.mode == "rel8" and name != "bra":
            cond = {"bpl": "!c->flag_n", "bmi": "c->flag_n", "bvc": "!c->flag_v", "bvs": "c->flag_v",
                    "bcc": "!c->flag_c", "bcs": "c->flag_c", "bne": "!c->flag_z", "beq": "c->flag_z"}[name]
            target = next_pc(nxt, (insn.operand ^ 0x80) - 0x80)
            out.append("if (%s) { k.cyc++; due = fw_end(c, &k); goto %s; }" % (cond, succ(target, m, x, ps)))
            return fall()
        if name in ("bra", "brl", "jmp"):
            if name == "bra":
                target = next_pc(nxt, (insn.operand ^ 0x80) - 0x80)
            elif name == "brl":
                target = next_pc(nxt, insn.operand)
            else:
                target = bank | insn.operand
            out.append(end)
            out.append("goto %s;" % succ(target, m, x, ps))
            return
        simple = {
            "clc": "c->flag_c = 0;", "sec": "c->flag_c = 1;", "cli": "c->flag_i = 0;", "sei": "c->flag_i = 1;",
            "clv": "c->flag_v = 0;", "cld": "c->flag_d = 0;", "sed": "c->flag_d = 1;", "nop": "",
            "tax": "fw_set_index(c, &c->x, c->a, %d);" % wx, "tay": "fw_set_index(c, &c->y, c->a, %d);" % wx,
            "tsx": "fw_set_index(c, &c->x, c->s, %d);" % wx, "txy": "fw_set_index(c, &c->y, c->x, %d);" % wx,
            "tyx": "fw_set_index(c, &c->x, c->y, %d);" % wx, "txa": "fw_set_a(c, c->x, %d);" % wm,
            "tya": "fw_set_a(c, c->y, %d);" % wm, "txs": "c->s = c->x;", "tcs": "c->s = c->a;",
            "tsc": "c->a = c->s; fw_nz16(c, c->a);", "tcd": "c->d = c->a; fw_nz16(c, c->d);",
            "tdc": "c->a = c->d; fw_nz16(c, c->a);",
            "xba": "c->a = (uint16_t)(c->a >> 8 | c->a << 8); fw_nz8(c, (uint8_t)c->a);",
            "inx": "fw_set_index(c, &c->x, (uint16_t)(c->x + 1), %d);" % wx,
            "iny": "fw_set_index(c, &c->y, (uint16_t)(c->y + 1), %d);" % wx,
            "dex": "fw_set_index(c, &c->x, (uint16_t)(c->x - 1), %d);" % wx,
            "dey": "fw_set_index(c, &c->y, (uint16_t)(c->y - 1), %d);" % wx,
        }
        if name in simple:
            out.append(simple[name])
            return fall()
        if name in ("rep", "sep"):
            if name == "rep":
                out.append("fw_set_p(c, (uint8_t)(fw_get_p(c) & ~0x%02X));" % insn.operand)
                nm = 0 if insn.operand & 0x20 else m
                nx = 0 if insn.operand & 0x10 else x
            else:
                out.append("fw_set_p(c, (uint8_t)(fw_get_p(c) | 0x%02X));" % insn.operand)
                nm = 1 if insn.operand & 0x20 else m
                nx = 1 if insn.operand & 0x10 else x
            return fall(nm, nx)
        push = {"pha": ("c->a", m), "phx": ("c->x", x), "phy": ("c->y", x)}
        if name in push:
            reg, narrow = push[name]
            if narrow:
                out.append("fw_push8(c, &k, (uint8_t)%s, 1);" % reg)
            else:
                out.append("k.cyc++; fw_push16(c, &k, %s, 1);" % reg)
            return fall()
        pull = {"pla": ("a", m), "plx": ("x", x), "ply": ("y", x)}
        if name in pull:
            reg, narrow = pull[name]
            fn = "fw_set_a(c, v, %d);" % (1 - narrow) if reg == "a" else \
                "fw_set_index(c, &c->%s, v, %d);" % (reg, 1 - narrow)
            if narrow:
                out.append("v = fw_pull8(c, &k, 2);")
            else:
                out.append("k.cyc++; v = fw_pull16(c, &k, 2);")
            out.append(fn)
            return fall()
        if name == "php":
            out.append("fw_push8(c, &k, fw_get_p(c), 1);")
            return fall(nps=(ps + ((m, x),))[-4:])
        if name == "plp":
            pm, px = ps[-1] if ps else (m, x)
            out.append("fw_set_p(c, fw_pull8(c, &k, 2));")
            out.append(end)
            out.append("if (c->flag_m != %d || c->flag_x != %d) FW_HAND(0x%06X);" % (pm, px, nxt))
            out.append("goto %s;" % succ(nxt, pm, px, ps[:-1]))
            return
        stack = {
            "phb": "fw_push8(c, &k, c->db, 1);", "plb": "c->db = fw_pull8(c, &k, 2); fw_nz8(c, c->db);",
            "phd": "fw_push16(c, &k, c->d, 1);", "pld": "c->d = fw_pull16(c, &k, 2); fw_nz16(c, c->d);",
            "phk": "fw_push8(c, &k, 0x%02X, 1);" % (pc >> 16),
            "pea": "%sfw_push16(c, &k, 0x%04X, 0);" % ("c->y = 0; " if insn.operand == 0xC2AE else "",
                                                   insn.operand),
            "per": "fw_push16(c, &k, 0x%04X, 1);" % ((nxt + insn.operand) & 0xFFFF),
        }
        if name in stack:
            out.append(stack[name])
            return fall()
        if name == "pei":
            out.append("if (c->d & 0xFF) { k.cyc++; } t = (uint32_t)c->d + 0x%02X;" % insn.operand)
            out.append("v = fw_rd16(c, &k, FW_B0(t), FW_B0H(t), 0); fw_push16(c, &k, v, 0);")
            return fall()
        if name in ("jsr", "jsl"):
            target = insn.operand if name == "jsl" else bank | insn.operand
            key = (target, m, x)
            callee = self.routines.get(key)
            if callee is None or target in self.rom.ram:
                # Left to the interpreter: it bounces the call itself when the
                # target has a body the RAM guard lets run.
                raise Handed("call target without a body" if callee is None else "call into work RAM")
            if name == "jsr":
                out.append("fw_push16(c, &k, 0x%04X, 1);" % ((pc + 2) & 0xFFFF))
                kind = 2
            else:
                out.append("fw_push8(c, &k, 0x%02X, 0); fw_push16(c, &k, 0x%04X, 0);" % (pc >> 16, (pc + 3) & 0xFFFF))
                kind = 3
            out.append(end)
            out.append("c->call_kind = %d; c->pb = 0x%02X; r = %s(c); c->pb = 0x%02X;"
                       % (kind, target >> 16, body_name(*key), pc >> 16))
            out.append("if (r) { recomp_stack_pop(); return r; }")
            out.append("due = interp_body_due(c);")
            after = next_pc(nxt, self.inline.get(target, 0))  # past the callee's inline parameters
            out.append("if (c->flag_m != %d || c->flag_x != %d || c->flag_e) FW_HAND(0x%06X);" % (m, x, after))
            out.append("goto %s;" % succ(after, m, x, ps))
            return
        if name in ("rts", "rtl"):
            if name == "rts":
                out.append("(void)fw_pull16(c, &k, 2);")
            else:
                out.append("(void)fw_pull16(c, &k, 2); (void)fw_pull8(c, &k, 2);")
            out.append(end)
            out.append("recomp_stack_pop(); c->p = fw_get_p(c); return 0;")
            return
        raise Handed("not translated")

    def body(self, key, r):
        entry, m0, x0 = key
        name = body_name(*key)
        out = ["static int %s(CpuState* c) {" % name,
               "  FwK k; uint32_t t, ad, ah; uint16_t v, p16; int r, due;",
               "  const uint8_t kind = c->call_kind; const uint16_t s0 = c->s;",
               "  const int32_t ret0 = fw_peek_return(c, c->s, kind == 3 ? 3 : 2);",
               "  (void)t; (void)ad; (void)ah; (void)v; (void)p16; (void)r; (void)k; (void)s0; (void)ret0; (void)due;",
               "  recomp_stack_push(\"%s\");" % name,
               "  if (c->flag_e || (kind != 2 && kind != 3)) FW_HAND(0x%06X);" % entry,
               "  c->pb = 0x%02X;" % (entry >> 16),
               "  k.cost = interp_body_cost_table();",
               "  k.trace = interp_body_trace_flag(c);",
               "  due = interp_body_due(c);"]
        handed = []

        def succ(pc, m, x, ps):
            node = (pc, m, x, ps)
            if node not in r.nodes:
                # Reached only here (a mode the walk did not follow): hand back.
                extra.add(node)
            return label(node)
        extra = set()
        first = (entry, m0, x0, ())
        out.append("  goto %s;" % label(first))
        for node in sorted(r.nodes, key=lambda n: (n[0], n[1], n[2], n[3])):
            insn = r.nodes[node]
            out.append("%s:" % label(node))
            lines = []
            if insn is None or node in r.handed:
                reason = r.handed.get(node, "not translated")
                handed.append((node[0], reason))
                lines.append("FW_HAND(0x%06X);" % node[0])
            else:
                try:
                    self.insn_code(r, node, insn, succ, lines)
                except Handed as h:
                    handed.append((node[0], str(h)))
                    lines = ["FW_HAND(0x%06X);" % node[0]]
            out.extend("  " + line for line in lines)
        for node in sorted(extra - set(r.nodes)):
            out.append("%s:" % label(node))
            out.append("  FW_HAND(0x%06X);" % node[0])
        out.append("}")
        return out, handed, len(r.nodes)


class Handed(Exception):
    pass


def translate(image, ram_copies, inline, emit):
    """Walks and translates the image; returns the dispatch rows, the bodies'
    declarations and sources, and the RAM-guard rows. ram_copies: (wram
    address, rom address, length) of routines the program copies to work
    RAM; inline: routine entry -> inline parameter bytes after a call."""
    rom = Rom(image)
    guards = []
    for dst, src, length in ram_copies:
        data = bytes(rom.byte(src + i) or 0 for i in range(length))
        for i, b in enumerate(data):
            rom.ram[(dst & 0xFF0000) | ((dst + i) & 0xFFFF)] = b
        guards.append((dst, length, fnv1a(data)))
    vec = lambda a: rom.word(a)
    vectors = []
    for address, m, x in ((0xFFFC, 1, 1), (0xFFEA, None, None), (0xFFEE, None, None)):
        target = vec(address)
        if target:
            vectors.append((target, m, x))
    t = Translator(rom, emit, inline)
    routines = t.run(vectors)
    for site, target in sorted(set(t.unknown)):
        emit("log", "call to $%06X at $%06X stays on the interpreter floor: the M/X mode there is not known"
             % (target, site))
    # Routines in work RAM are translated only where a copy names their bytes.
    emitter = Emitter(rom, routines, inline)
    bodies = []
    rows = {}
    total_handed = 0
    for key in sorted(routines):
        lines, handed, count = emitter.body(key, routines[key])
        bodies.append("\n".join(lines))
        rows.setdefault(key[0], {})[(key[1] << 1) | key[2]] = body_name(*key)
        for pc, reason in handed:
            emit("log", "routine $%06X (M%d X%d): $%06X stays on the interpreter floor: %s"
                 % (key[0], key[1], key[2], pc, reason))
        total_handed += len(handed)
    emit("log", "%d bodies for %d routines; %d hand-back points" % (len(bodies), len(rows), total_handed))
    decls = "\n".join("static int %s(CpuState* c);" % body_name(*key) for key in sorted(routines))
    guards.sort()
    return rows, decls, bodies, guards


BODY_HEAD = """/* Generated by the corvelquin stand-in from {rom_name}: translated
 * routines. Each body steps through its routine's instructions on the
 * interpreter's time line and hands the routine back to the interpreter
 * where the translation stops. */
#include <stdint.h>

#include "runtime/game_side.h"
#include "runtime/guest_bus.h"
#include "standin_rt.h"

#define FW_HAND(pc)                            \\
  do {                                         \\
    recomp_stack_pop();                        \\
    return interp_body_hand_back(c, (pc));     \\
  } while (0)
"""


def write_sources(out_dir, rom_name, image, ram_copies, inline, emit, write):
    rows, decls, bodies, guards = translate(image, ram_copies, inline, emit)
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "standin_rt.h"), encoding="utf-8") as f:
        write(os.path.join(out_dir, "standin_rt.h"), f.read())
    table = ["/* The dispatch table, sorted by PC, and the RAM guard of work-RAM routines. */"]
    text = [BODY_HEAD.replace("{rom_name}", rom_name), decls, ""] + bodies
    table.append("const DispatchEntry corvelquin_dispatch_rows[] = {")
    for pc in sorted(rows):
        slots = ", ".join(rows[pc].get(i, "0") for i in range(4))
        table.append("    {0x%06X, {%s}, %d}," % (pc, slots, inline.get(pc, 0)))
    if not rows:
        table.append("    {0, {0, 0, 0, 0}, 0},")
    table.append("};")
    table.append("const uint32_t corvelquin_dispatch_rows_count = %d;" % len(rows))
    table.append("const RamGuardRecord corvelquin_guard_rows[] = {")
    for pc, length, h in guards:
        table.append("    {0x%06X, %d, 0x%08X}," % (pc, length, h))
    if not guards:
        table.append("    {0, 0, 0},")
    table.append("};")
    table.append("const uint32_t corvelquin_guard_rows_count = %d;" % len(guards))
    write(os.path.join(out_dir, "bodies.c"), "\n".join(text + table) + "\n")
    return len(rows)
