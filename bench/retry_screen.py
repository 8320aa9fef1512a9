"""The lock-retry counter as a terminal shows it.

The door draws its local screen as changes: a cursor position, then only the
cells that differ. When the counter goes from 9 to 10 the text moves one
column left, and from 10 to 11 only the last digit is sent, so the bytes on
the wire join digits that stand in one place on the screen (10123456 for 10
to 16). RetryScreen keeps the screen's rows as a terminal would, reads the
counter on the retry row after each frame and adds up what it counted.
"""
import re

ROWS = 25
COLUMNS = 80
RETRY_ROW = 1
RETRY = re.compile(rb"Retry # ?(\d+)")
CSI_FINAL = re.compile(rb"\x1b\[([0-9;?]*)([@-~])")
CSI_PREFIX = re.compile(rb"\x1b(\[[0-9;?]*)?\Z")


class RetryScreen:
    def __init__(self):
        self.cells = [bytearray(b" " * COLUMNS) for _ in range(ROWS)]
        self.row, self.col = 1, 1
        self.pending = b""     # an escape sequence cut at the end of a chunk
        self.in_frame = False  # between a frame's first and last cell
        self.shown = 0         # the counter as last read (0: none on the row)
        self.retries = 0       # every retry the door showed

    def feed(self, data):
        data = self.pending + data
        self.pending = b""
        i, n = 0, len(data)
        while i < n:
            b = data[i]
            if b == 0x1B:
                m = CSI_FINAL.match(data, i)
                if m is None:
                    if CSI_PREFIX.match(data, i):
                        self.pending = data[i:]     # completed by the next chunk
                        break
                    i += 1
                    continue
                self.control(m.group(1), m.group(2))
                i = m.end()
            elif b == 0x0D:
                self.col = 1
                i += 1
            elif b == 0x0A:
                self.row = min(ROWS, self.row + 1)
                i += 1
            elif b == 0x08:
                self.col = max(1, self.col - 1)
                i += 1
            elif b < 0x20 or 0x80 <= b < 0xC0:
                i += 1          # other controls; UTF-8 continuation bytes take no cell
            else:
                if self.col <= COLUMNS:
                    self.cells[self.row - 1][self.col - 1] = b if b < 0x80 else ord("?")
                self.col += 1
                i += 1
        if not self.in_frame:
            self.read_counter()

    def control(self, params, final):
        if final in (b"l", b"h") and params == b"?25":
            # A frame's cells are drawn between hiding the cursor and showing
            # it again (or the next frame): read between frames only.
            if self.in_frame or final == b"h":
                self.read_counter()
            self.in_frame = final == b"l"
        elif final in (b"H", b"f"):
            parts = params.split(b";") if params else []
            self.row = max(1, min(ROWS, int(parts[0] or 1) if parts else 1))
            self.col = max(1, min(COLUMNS, int(parts[1] or 1) if len(parts) > 1 else 1))
        elif final == b"J" and params in (b"2", b"3"):
            for r in self.cells:
                r[:] = b" " * COLUMNS
        elif final == b"K":
            row = self.cells[self.row - 1]
            start = 0 if params in (b"1", b"2") else self.col - 1
            end = self.col if params == b"1" else COLUMNS
            row[start:end] = b" " * (end - start)

    def read_counter(self):
        m = RETRY.search(bytes(self.cells[RETRY_ROW - 1]))
        value = int(m.group(1)) if m else 0
        if value > self.shown:
            self.retries += value - self.shown
        elif 0 < value < self.shown:
            self.retries += value       # a new operation's count from 1
        self.shown = value
