#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into tests/fuzz/corpus/<target>/.

The seeds are the worked frames, notifications and actions of the README and
the default tag table, and a few at the limits. The committed files are what
the fuzzers read; run this again only to change them.
"""
import pathlib

ROOT = pathlib.Path(__file__).resolve().parent / "corpus"


def crc16(data):
    # CRC-16/MCRF4XX bit by bit: reflected polynomial 0x8408, preset 0xFFFF.
    crc = 0xFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0x8408 if crc & 1 else crc >> 1
    return crc


def frame(payload, fixed=0xFF):
    length = len(payload) + 6
    head = bytes([0x02, length >> 8, length & 0xFF, fixed]) + payload
    crc = crc16(head)
    return head + bytes([crc & 0xFF, crc >> 8])


def hx(text):
    return bytes.fromhex(text.replace("|", " "))


def qt_checksum(data):
    # Qt's qChecksum: CRC-16/X-25, the MCRF4XX register with a final XOR.
    return crc16(data) ^ 0xFFFF


def spool_record(payload):
    """One record of the history's spool file around a QDataStream payload."""
    crc = qt_checksum(payload)
    return b"OVS1" + len(payload).to_bytes(4, "little") + payload + crc.to_bytes(2, "little")


def qbytes(data):
    return len(data).to_bytes(4, "big") + data


def qstring(text):
    data = text.encode("utf-16-be")
    return len(data).to_bytes(4, "big") + data


def spool_row(uid, answer_known=False):
    key = bytes(range(16))
    return spool_record(bytes([1]) + qbytes(key) + b"\x00" + bytes([answer_known])
                        + qstring("SC01") + qstring("BC") + qstring(uid) + qstring("1") + qstring("Ok")
                        + (1714558272345).to_bytes(8, "big") + qstring("127.0.0.1")
                        + (50123).to_bytes(2, "big") + qbytes(hx("02000DFF7201012101000A04EB")))


def spool_outcome(sent=True):
    return spool_record(bytes([2]) + qbytes(bytes(range(16))) + bytes([sent]))


def spool_failure(result, detail, exchanges):
    """A failed exchange: no answer, its result, reason and how many it stands for."""
    return spool_record(bytes([1]) + qbytes(bytes(range(1, 17))) + b"\x00" + b"\x01"
                        + qstring("") * 5 + (1714558272345).to_bytes(8, "big") + qstring("127.0.0.1")
                        + (50124).to_bytes(2, "big") + qbytes(b"") + bytes([result]) + qstring(detail)
                        + exchanges.to_bytes(4, "big"))


def pattern(count):
    return bytes((i * 7 + 3) & 0xFF for i in range(count))


def record(data, stop, read_fails, bit13):
    """One record of the receive target: a header, then the bytes."""
    assert len(data) <= 0x1FFF
    header = (0x8000 if stop else 0) | (0x4000 if read_fails else 0) | len(data)
    header |= 0x2000 if bit13 else 0
    return bytes([header >> 8, header & 0xFF]) + data


def held(data=b"", stop=False, read_fails=False, logging=True):
    """Record 0: what the device holds before the receive starts."""
    return record(data, stop, read_fails, logging)


def wait(data=b"", stop=False, read_fails=False, at_once=False):
    """A record that a wait brings; `at_once` without data: the wait gives up."""
    return record(data, stop, read_fails, at_once)


def log_lines(*lines, end="\n"):
    return "".join(line + end for line in lines).encode()


# Frames as the server logs them.
LOGGED_SC01 = ("02 00 1E FF|22 00 81 05 00 00 00 00 C2 00 05 31 20 32 33 34 01 00 00 04 "
               "53 43 30 31|93 E2 ")
LOGGED_GREEN = "02 00 0D FF|72 01 01 21 01 00 0A|04 EB "


def largest_notification():
    """An 8090-byte payload with every block: a 255-byte EPC, a data block
    that fills the frame, buttons, hardware address and a 255-byte scanner ID."""
    scanner_id = ("Gate-Straße-" * 30).encode()[:255]
    scanner_id = scanner_id.decode("utf-8", "ignore").encode()
    scanner_id += b"x" * (255 - len(scanner_id))
    head = hx("22 00 83 07 00 00 00 00") + bytes([0x84, 0x01, 0xFF]) + pattern(255)
    tail = hx("03 00") + hx("00 11 22 33 44 55") + bytes([0x00, len(scanner_id)]) + scanner_id
    data_count = 8090 - len(head) - 3 - len(tail)
    payload = head + bytes([data_count >> 8, data_count & 0xFF, 0x00]) + pattern(data_count) + tail
    assert len(payload) == 8090
    return payload


SC01 = hx("22 00 81 05 00 00 00 00 C2 00 05 31 20 32 33 34 01 00 00 04 53 43 30 31")
EMPTY_EVENT = hx("22 00 00")

# The README's worked frames, checked against the bytes it prints.
assert frame(b"") == hx("02 00 06 FF FF 61")
assert frame(EMPTY_EVENT) == hx("02 00 09 FF 22 00 00 01 66")
assert frame(hx("72 01 01 21 01 00 0A")) == hx("02 00 0D FF 72 01 01 21 01 00 0A 04 EB")
assert frame(SC01)[:4] == hx("02 00 1E FF") and frame(SC01)[-2:] == hx("93 E2")

SEEDS = {
    "fuzz_frame": {
        "empty-payload": frame(b""),
        "event-22-00-00": frame(EMPTY_EVENT),
        "output-command-ok": frame(hx("72 01 01 21 01 00 0A")),
        "event-sc01-barcode": frame(SC01),
        "wrong-crc": hx("02 00 09 FF 22 00 00 01 67"),
        "fixed-byte-00": frame(EMPTY_EVENT, fixed=0x00),
        "length-5": hx("02 00 05 FF FF 61"),
        "length-8096": frame(pattern(8090)),
    },
    "fuzz_notification": {
        "sc01-barcode-trigger": SC01,
        "gate1-epc": hx("22 00 81 05 00 00 00 00 84 01 03 12 34 56 01 00 00 06 47 61 74 65 2D 31"),
        "epc-tid-data-hw-address": hx("22 00 83 07 00 00 00 00 84 02 04 E2 00 12 34 00 02 00 AA BB"
                                      " 06 00 00 11 22 33 44 55 00 02 53 31"),
        "barcode-utf8": hx("22 00 01 00 00 00 00 C2 00 07 53 74 72 61 C3 9F 65"),
        "barcode-latin1": hx("22 00 01 00 00 00 00 C2 00 01 E9"),
        "unknown-type": hx("22 00 01 00 00 00 00 10 00 02 AB CD"),
        "no-uid": hx("22 00 00 00 00 00 00"),
        "truncated-22-00-00": EMPTY_EVENT,
        "largest-8090": largest_notification(),
    },
    "fuzz_action": {
        "unknown": b"Unknown Tag_LED-Yellow,2,30_VIBR,0,30",
        "abcdef": b"Bad Tag_LED-Red,4,20_BUZZ,0,20",
        "123456": b"Ok_LED-Green,0,10",
        "000000": b"A star is born_LED-Blue,8,25_VIBR,0,25",
        "ffffff": b"Yellow submarine is sunken_LED-Yellow,0,50",
        "111111": b"Ding Ding_BUZZ,1,30",
        "222222": b"Brrrrrrr_VIBR,0,50",
        "built-in": b"Unkown Tag_LED-Red,0,20",
        "semicolon": b"Semi;colon_LED-Green,0,5",
        "lock-70000": b"Door_LOCK,0,70000",
        "defaults-and-unknown-words": b"Text_LED_LED-Purple,3,x__BUZZ,8",
        "no-parts": "Straße without parts".encode(),
        "64-parts": b"Many" + b"_LED-Green,1,5_BUZZ,2,7" * 32,
    },
    "fuzz_allowfrom": {
        "ipv4-and-range": b"127.0.0.1\n10.0.0.0/8",
        "ipv6-several": b"2001:db8::/32, ::1 fe80::1",
        "mapped-range": b"::ffff:172.16.0.0/108",
        "malformed-only": b"10.1\nlocalhost\n10.0.0.0/33",
        "mixed": b"010.0.0.1\n192.168.1.5\n::/129\nfe80::1%eth0",
        "empty": b"",
        "separators-only": b", ,\t,",
        "comment-and-notation": b";10.0.0.5\n@Invalid()",
    },
    "fuzz_webrequest": {
        "events-limit": b"GET\n/api/v1/events\n127.0.0.1:20080\n\n50",
        "localhost-upper": b"HEAD\n/api/v1/events\nLOCALHOST:20080\n\n1000",
        "ipv6-origin-post": b"POST\n/api/v1/events\n[::1]:20080\nhttp://[::1]:20080\n007",
        "rebinding": b"GET\n/api/v1/events\nevil.example:20080\nnull\n0",
        "bad-port": b"GET\n/x\nlocalhost:+20080\n\n99999999999",
        "bare-ipv6": b"GET\n/api/v1/events\n::1:20080\n\n1e3",
        "page": b"GET\n/app.js\n127.0.0.1:20080\n\n",
        "page-climb": b"GET\n/%2e%2e/ovd.ini\nlocalhost:20080\n\n",
    },
    "fuzz_apiparse": {
        "barcode-put": b"1234\nscanner=SC01&limit=50\n{\"action\": \"Ok_LED-Green,0,10\"}",
        "epc-grouped": b"e2%2080%2011%20aa\nsince=2026-03-07T14:00Z&until=2026-03-08\n{\"action\": \"Ok\", \"uid_type\": \"EPC\"}",
        "half-byte": b"ABC\nresult=bad_frame&offset=10\n{\"action\": \"Ok\", \"uid_type\": \"EPC+TID\"}",
        "bad-json": b"%ZZ%00\nlimit=0&limit=1\n{\"action\": ",
        "unknown": b"UNKNOWN\naction=%E2%82%AC&uid=%20\n{\"action\": 5, \"uid_type\": null}",
        "preview": b"x\n\n{\"uid\": \"e2 80 11\", \"action\": \"Ok_BUZZ,1,256\", \"uid_type\": \"EPC+TID\"}",
        "tag-csv": b"x\n\n\xef\xbb\xbfUID,Action\r\n1234,Ok\r\n\"E2 80\",\"Go_LED-Green,0,10\"\r\n\"open,Ok\n",
    },
    "fuzz_historytime": {
        "date": b"2026-03-07",
        "space-seconds-fraction": b"2026-03-07 14:00:05.250",
        "offset": b"2026-03-07T14:00+01:00",
        "offset-basic": b"2026-03-07T14:00:00,5-0130",
        "utc": b"2026-03-07T13:07:05.042Z",
        "skipped-hour": b"2026-03-29T02:30",
        "repeated-hour": b"2026-10-25T02:30",
        "hour-only": b"2026-03-29T12",
        "twelve-hour-clock": b"2026-03-29 12:00 PM",
    },
    "fuzz_receive": {
        "whole-frame-held": held(frame(EMPTY_EVENT)),
        "whole-frame-held-no-log": held(frame(EMPTY_EVENT), logging=False),
        "pieces-1-2-rest": held() + wait(hx("02")) + wait(hx("00 09")) + wait(hx("FF 22 00 00 01 66")),
        "a-byte-per-wait": held() + b"".join(wait(bytes([b])) for b in frame(EMPTY_EVENT)),
        "eight-empty-waits-then-frame": held() + wait() * 8 + wait(frame(EMPTY_EVENT)[:-1])
                                        + wait(frame(EMPTY_EVENT)[-1:]),
        "bytes-after-frame": held(frame(EMPTY_EVENT) + hx("02 00 09 FF AA BB")),
        "sc01-two-pieces": held() + wait(frame(SC01)[:10]) + wait(frame(SC01)[10:], at_once=True),
        "peer-closes-after-header": held() + wait(hx("02 00 09")) + wait(at_once=True)
                                    + wait(frame(EMPTY_EVENT)[3:]),
        "length-8096": held(frame(pattern(8090))),
        "8097-bytes-held": held(frame(EMPTY_EVENT) + pattern(8097 - 9)),
        "length-ffff": held() + wait(hx("02 FF FF FF 00 00")),
        "length-5": held(hx("02 00 05 FF FF 61 00 00 00")),
        "start-byte-03": held() + wait(hx("03 00 09")),
        "wrong-crc": held(hx("02 00 09 FF 22 00 00 01 67")),
        "stop-in-third-wait": held() + wait(hx("02 00")) + wait(hx("09 FF"))
                              + wait(hx("22 00 00 01 66"), stop=True),
        "read-fails": held() + wait(frame(EMPTY_EVENT), read_fails=True),
    },
    # Server logs as customers send them in: one connection, interleaved
    # ones, and frame lines that the reader must skip.
    "fuzz_logcapture": {
        "one-connection": log_lines(
            "2024.05.01-10:11:12.300 :: SRV: Start listening on 0.0.0.0:20002",
            "2024.05.01-10:11:12.345 :: EVT: Connected to peer 192.0.2.7:5678",
            "2024.05.01-10:11:12.350 :: EVT: << " + LOGGED_SC01,
            "2024.05.01-10:11:12.851 :: EVT: >> " + LOGGED_GREEN,
            "2024.05.01-10:11:12.852 :: EVT: Terminated",
            "2024.05.01-10:11:14.000 :: SRV: Terminated"),
        "interleaved-connections": log_lines(
            "2024.05.01-10:11:13.000 :: EVT: Connected to peer 192.0.2.7:5680",
            "2024.05.01-10:11:13.001 :: EVT: Connected to peer 192.0.2.7:5681",
            "2024.05.01-10:11:13.002 :: EVT: << 02 00 09 FF|22 00 00|01 66 ",
            "2024.05.01-10:11:13.003 :: EVT: Received truncated event notification",
            "2024.05.01-10:11:13.010 :: EVT: << " + LOGGED_SC01,
            "2024.05.01-10:11:13.510 :: EVT: >> " + LOGGED_GREEN,
            "2024.05.01-10:11:13.511 :: EVT: Terminated",
            "2024.05.01-10:11:13.512 :: EVT: Terminated",
            "2024.05.01-10:11:13.600 :: EVT: >> not hex"),
        "ipv6-crc-error-crlf": log_lines(
            "2024.05.01-10:11:12.300 :: SRV: Start listening on ::1:20003",
            "2024.05.01-10:11:12.345 :: EVT: Connected to peer ::1:5678",
            "2024.05.01-10:11:12.350 :: EVT: << 02 00 09 FF|22 00 00|01 67 ",
            "2024.05.01-10:11:12.351 :: EVT: Receive CRC error",
            "2024.05.01-10:11:12.352 :: EVT: Terminated", end="\r\n"),
        "not-whole-frames": log_lines(
            "2024.05.01-10:11:12.345 :: EVT: Connected to peer 10.0.0.1:1",
            "2024.05.01-10:11:12.350 :: EVT: << 02 00 05 FF|22|01 66 ",
            "2024.05.01-10:11:12.351 :: EVT: << 02 00 0A FF|22 00 00|01 66 ",
            "2024.05.01-10:11:12.352 :: EVT: << 03 00 09 FF|22 00 00|01 66 ",
            "2024.05.01-10:11:12.353 :: EVT: >> 02 00 "),
    },
    # Scanner IDs that a topic level must escape: wildcards, controls, a
    # lone Latin-1 byte, noncharacters, an encoded surrogate, and UTF-16
    # units with a lone surrogate (the target reads the bytes three ways).
    "fuzz_topiclevel": {
        "sc01": b"SC01",
        "wildcards-and-escape": b"a+b/#%2B",
        "controls": b"\x00\t\x7f",
        "latin1-85": b"\x85",
        "noncharacters": "\ufdd0\uffff".encode("utf-8"),
        "encoded-surrogate": b"\xed\xa0\x80",
        "utf16-lone-surrogate": b"a\x00\x00\xd8b\x00\xff\xdb",
    },
    # The history's spool: a row and its answer's outcome, a record torn by
    # a kill, garbage between records.
    "fuzz_historyspool": {
        "row-and-outcome": spool_row("1234") + spool_outcome(),
        "torn-last-record": spool_row("1234") + spool_outcome() + spool_row("0042")[:-5],
        "garbage-between": spool_row("1234") + b"OVS1\xff\xff\xff\xffnoise" + spool_outcome(False),
        "failure-summary": spool_failure(3, "CRC error", 12) + spool_outcome(False),
    },
    # Hand-edited settings files: the lines that readers take differently.
    "fuzz_ini": {
        "quote-in-hash-comment": b'# 24" monitor\n[GUI]\nEventTable.MaxRows=50\n',
        "backslash-ending-comment-crlf": b"; folder C:\\temp\\\r\n[GUI]\r\nEventTable.MaxRows=50\r\n",
        "unmatched-quote-in-value": b'[Extra]\nNote=5" screen ; big\n[General]\nLogging=true\n',
        "tags-gap-and-empty-uid": b'[Tags]\n1\\UID=\n2\\UID=E2003412\n2\\Action="Mine_LED-Red,4,20"\nsize=1\n',
        "qt-notation": b"\xef\xbb\xbf[General]\nListen.Port=70000\n\n[GUI]\n"
                       b"MainWindow.Geometry=@Rect(-1500 100 800 600)\n"
                       b"EventTable.ColWidth=78, 67, \"a,b\", @Invalid()\nKey=\\x4e2d\\0101\\\"\n",
        "typed-values": b"Logging=Off\nListen.AllowFrom=,\n[Mqtt]\nEnabled=ture\nPassword=sec,ret\n"
                        b"Qos=1\\r2\n[History]\nKeepDays=1.5\nPort=\\x1b[31m\nFile=a,@b\n",
    },
}

for target, seeds in SEEDS.items():
    folder = ROOT / target
    folder.mkdir(parents=True, exist_ok=True)
    for name, data in seeds.items():
        (folder / name).write_bytes(data)
