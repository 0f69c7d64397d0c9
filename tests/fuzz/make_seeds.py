"""Seed corpora of the fuzz targets of run_fuzzers.sh: inputs that pass the checks in front of
each parser, so the fuzzer starts inside it. Usage: make_seeds.py <work dir> <reply mask>."""
import os
import re
import struct
import sys

work = sys.argv[1]
here = os.path.dirname(os.path.abspath(__file__))


def table_names(source):
    """The names of a fuzz target's table of operations, in order: byte 0 of its input picks one."""
    with open(os.path.join(here, source)) as f:
        return re.findall(r'^    \{"(\w+)",', f.read(), re.M)


def write(target, name, data):
    folder = os.path.join(work, target + "_corpus")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(bytes(data))


def reply(payload):
    """One scripted reader reply of fuzz_reader.h: a length byte, then the payload."""
    return bytes([len(payload)]) + bytes(payload)


def samv_frame(body):
    frame = bytes([0xAA, 0xAA, 0xAA, 0x96, 0x69]) + struct.pack(">H", len(body) + 1) + bytes(body)
    check = 0
    for b in frame[5:]:
        check ^= b
    return frame + bytes([check])


# SAMV: send, poll (7 held), header, poll (all held), chunks of 240.
for name, extra in (("plain", 0), ("fingerprint", 2 + 200)):
    body = [0x00, 0x00, 0x90] + [(i * 7) & 0xFF for i in range(1295 - 7 - 1 - 3 + extra)]
    frame = samv_frame(body)
    total = len(frame)
    seed = reply([]) + reply(struct.pack("<I", 7)) + reply(frame[:7])
    seed += reply(struct.pack("<I", total))
    for at in range(0, total, 240):
        seed += reply(frame[at:at + 240])
    write("samv", name, seed)


def m100(type_, command, parameters):
    body = bytes([type_, command]) + struct.pack(">H", len(parameters)) + bytes(parameters)
    return bytes([0xBB]) + body + bytes([sum(body) & 0xFF, 0x7E])


notice = [0xC8, 0x30, 0x00] + list(range(12)) + [0x12, 0x34]
write("m100", "inventory", reply(m100(2, 0x22, notice)) * 3 + reply(m100(1, 0xFF, [0x15])))
write("m100", "values", reply(m100(1, 0x03, [1]) + b"V1.0") + reply(m100(1, 0xB7, [0x07, 0xD0])))
write("m100", "frame", m100(1, 0x39, [0x0C, 0x30, 0x00] + list(range(12)) + [1, 2, 3, 4]))

# Identity-server messages: one raw reply, and a scripted dispatch flow.
key = b"rawkey01"


def server_reply(status, payload):
    message = bytearray(struct.pack("<I", 16 + len(payload)) + key + struct.pack("<i", status))
    message += bytes(payload)
    for p in range(12, len(message)):
        i = p - 12
        message[p] ^= key[i % 8] ^ (i % 256)
    return bytes(message)


write("server_message", "raw", bytes([0, 3]) + server_reply(0, bytes(range(40))))
write("server_message", "sam", bytes([0, 3]) + server_reply(0, bytes([0x00, 0x00, 0x90])))


def scripted(status, payload, raw=False):
    piece = (bytes([1]) + payload) if raw else (bytes([0, status & 0xFF]) + bytes(payload))
    return struct.pack("<H", len(piece)) + piece


dispatch = bytes(8) + bytes([0x3C] * 34) + b"decoder 1\0"
flow = bytes([1]) + scripted(0, dispatch) + scripted(0, bytes(range(8)) * 2)
flow += scripted(0, bytes(8)) + b"".join(scripted(0, bytes(80)) for _ in range(6))
flow += scripted(0, bytes(14) + bytes(256) + bytes(1024))
write("server_message", "flow", flow)
write("server_message", "flow_alternative", bytes([1]) + flow[1:].replace(b"\x00", b"\x00", 1))

# SLIP: packets dense in end and escape bytes.
write("slip", "dense", bytes([255, 47]) + bytes([0xC0, 0xDB] * 300))
write("slip", "plain", bytes([16, 10]) + bytes(range(60)))
write("slip", "run", bytes([0xDB, 0xDD, 0xDD, 0xDC, 0x00]))

# Callback pieces: a first piece with a short frame, one in two pieces.
first = bytes([0x01, 0x2C]) + bytes([5, 0x05, 1, 2, 3, 4, 5]).ljust(256, b"\0")
write("callback", "one", first)
two = bytes([0x01, 0x2C]) + (bytes([3, 9, 1, 2]).ljust(256, b"\0")) + (bytes([8, 255]) + bytes(range(7))).ljust(256, b"\0")
write("callback", "two", two)


# Session commands: byte 0 picks the command (session_fuzzer.cpp), then the reader's replies.
SESSION_COMMANDS = table_names("session_fuzzer.cpp")


def session(name, replies, command=None):
    write("session", name, bytes([SESSION_COMMANDS.index(command or name)]) + b"".join(replies))


def sam(answer):
    """A SAM slot's reply: the byte the reader puts ahead of an answer longer than 2 bytes."""
    return reply((b"\x00" + bytes(answer)) if len(answer) > 2 else bytes(answer))


def block(pcb, inf=b""):
    """A card's block of the ISO 14443-4 block protocol, no CID."""
    return reply(bytes([pcb]) + bytes(inf))


def blocks(answers):
    """Card answers of one APDU each, the card's block number starting at 0."""
    return [block(0x02 | (i & 1), a) for i, a in enumerate(answers)]


OK = b"\x90\x00"
UID = bytes([0x11, 0x22, 0x33, 0x44])
ATQB = bytes([0x50, 0x11, 0x22, 0x33, 0x44, 0, 0, 0, 0, 0x00, 0x71, 0x40])
ATS = bytes([0x05, 0x78, 0x80, 0x70, 0x00])
card_number = [reply([0x04, 0x00]), reply(UID), reply([0x08])]
# A CPU card activated: request, anticollision, select (SAK 20), RATS.
activation = [reply([0x04, 0x00]), reply(UID), reply([0x20]), reply(ATS)]
ppse = bytes.fromhex("6f1e840e") + b"2PAY.SYS.DDF01" + bytes.fromhex("a50cbf0c0961074f05a000000333")
aid_fci = bytes.fromhex("6f10840aa000000333010101a5025000")
track2 = bytes.fromhex("700c570a6222021012345678d281")
directory = bytes.fromhex("700b61094f07a0000003330101")


def record(number, data):
    return bytes([number, len(data)]) + bytes(data)


session("card_number", card_number + [reply([0x04, 0x00, 0x08]) + UID,
                                      reply(bytes([0x04, 0x00, 0x08]) + UID + bytes(range(16)))])
session("mifare_block", card_number + [reply(bytes(4)), reply(bytes(range(16))),
                                       reply(bytes(range(40)))])
session("tag_text", [reply([0x44, 0x00]), reply(bytes(range(1, 9))),
                     reply(bytes(range(12)) + bytes([0xE1, 0x10, 0x12, 0x00])),
                     reply(b"hello, tag\0".ljust(16, b"\0"))], "card_text")
session("sector_text", card_number + [reply(b"sector text".ljust(16, b"!")) for _ in range(3)],
        "card_text")
session("write_text", card_number + [reply(b"") for _ in range(8)])
session("card_type", [reply(b""), reply(bytes(8)), reply([0xB1])])
session("type_a_blocks", activation + [block(0x02, OK), block(0xA3), block(0xA2), block(0xA3),
                                       block(0x02, OK), reply([0xC2])])
session("type_b_blocks", [reply(ATQB), reply([0x00]), block(0x02, OK), block(0xA3), block(0xA2),
                          block(0x02, bytes(range(10)) + OK), reply([0xC2]), reply(b"")])
session("cpu_command", [reply(bytes(range(8)) + OK), reply(bytes(range(4)) + OK)])
session("sam_apdu_helpers", [sam([0x61, 0x10]), sam(bytes(16) + OK), sam([0x6C, 0x20]),
                             sam(bytes(range(32)) + OK), sam(bytes(range(20)) + OK)])
session("field_apdu_helpers", activation + blocks([bytes(16) + OK, bytes(range(32)) + OK,
                                                   bytes(range(20)) + OK]))
id_card = [reply(ATQB), reply([0x00]), reply(bytes(range(8)) + OK), reply(OK),
           reply(bytes(range(32)) + OK)]
session("id_card_reads", id_card)
session("id_card_status_only", [reply(ATQB), reply([0x00]), reply(OK), reply(OK), reply(OK)],
        "id_card_reads")
session("id_card_texts", id_card)
session("bank_field", activation + blocks([ppse + OK, aid_fci + OK, track2 + OK]))
session("bank_sam", [sam([0x61, 0x20]), sam(ppse.replace(b"2PAY", b"1PAY") + OK),
                     sam([0x6C, 0x0D]), sam(directory + OK), sam([0x61, 0x12]), sam(aid_fci + OK),
                     sam([0x6C, 0x0E]), sam(track2 + OK)])
session("social_holder", [sam([0x61, 0x1A]), sam([0x61, 0x1A]), sam(OK),
                          sam(record(7, b"A12345678") + OK),
                          sam(record(5, [0x20, 0x20, 0x01, 0x01]) + OK),
                          sam(record(6, [0x20, 0x30, 0x01, 0x01]) + OK), sam(OK),
                          sam(record(1, b"110101200001011234") + OK),
                          sam(record(2, b"\xd5\xc5\xc8\xfd") + OK), sam(record(3, b"1") + OK),
                          sam(record(4, [0x01]) + OK), sam(record(5, b"abc") + OK),
                          sam(record(6, b"abcd") + OK)])
basic = [record(7, b"A12345678"), record(5, [0x20, 0x20, 0x01, 0x01]),
         record(6, [0x20, 0x30, 0x01, 0x01]), record(4, bytes(range(12))), record(3, b"3.00"),
         record(2, b"1"), record(1, bytes(range(16)))]
session("social_basic_sam", [sam([0x61, 0x10]), sam(bytes(16) + OK), sam(OK)]
        + [sam(r + OK) for r in basic])
session("social_basic_field", activation + blocks([bytes(16) + OK, OK] + [r + OK for r in basic]))
fuel = [sam([0x61, 0x38]), sam(bytes(range(56)) + OK), sam(OK), sam(bytes([0, 0, 0x27, 0x10]) + OK)]
fuel += [sam(bytes(range(23)) + OK) for _ in range(10)]
session("sinopec", fuel)
session("sinopec_wrong_pin", fuel[:2] + [sam([0x63, 0xC2])], "sinopec")
session("petrochina", fuel)
session("felica_ntag", [reply(bytes(range(16))),
                        reply([0x00, 0x04, 0x04, 0x02, 0x01, 0x00, 0x0F, 0x03])])
session("nfc_buffer", [reply(bytes.fromhex("030ad101065402656e616263f3"))] * 3)
session("sam_slot", [reply(bytes.fromhex("3b6e000080318066b0840c016e0183009000")),
                     sam(bytes(range(8)) + OK)])
session("wifi", [reply(bytes(range(48))), reply([1]), reply([1]), reply([1]), reply(b""),
                 reply([3]), reply([3])])
session("scan_ap", [reply([1]), reply([1]), reply(b""), reply([2]), reply(bytes(range(48))),
                    reply(bytes(range(48, 96)))])
session("device_texts", [reply(bytes([0, 0, 0x30, 0x02, 0, 0x01, 0x23, 0x45])),
                         reply(bytes(range(12))), reply(b"Jan  1 2024 12:00:00")])
session("device_bytes", [reply(bytes(range(8))), reply(bytes(range(8))), reply(bytes(4)),
                         reply([127, 0, 0, 1, 0x39, 0x30]), reply([0x00, 0x5A])])
session("uart", [reply(bytes(range(10))), reply(bytes(range(64))), reply(bytes(range(200)))])
session("app_config", [reply(bytes(range(120))), reply(bytes(range(48))), reply([1]),
                       reply(bytes(range(36)))])
session("charge", [reply(bytes([0, 0, 0xA0, 0x40]))] * 5 + [reply([1])] * 2 + [reply(b"")] * 2)
session("printer", [reply([44, 1, 0, 0]), reply(b""), reply(bytes(range(10))),
                    reply(bytes(range(250)))])
session("printer_all", [reply(bytes(range(128))), reply(bytes(range(128))),
                        reply(bytes(range(44)))])
session("qr", [reply(b"")])
session("strings", card_number + [reply(bytes(range(16))), reply(ATS), block(0x02, OK),
                                  reply([0xC2]), reply(bytes(4))])


# Links: byte 0 even serial, odd HID; items of a kind byte (0 reply, 1 failure, 2 raw bytes,
# 3 the next request) and a count byte.
def item(kind, data=b""):
    return bytes([kind, len(data)]) + bytes(data)


exchange = item(0, bytes(range(13))) + b"\x03" + item(0) + b"\x03" + item(0, bytes(range(200)))
stale = item(1, [0x13]) + item(2, [0x05, 0x01, 0x02]) + item(0, bytes(8)) + b"\x03" + \
    item(0, bytes(64)) + item(0, bytes(3)) + b"\x03\x03" + item(0, bytes(100))
for route, name in ((0, "serial"), (1, "hid")):
    write("link", name, bytes([route]) + exchange)
    write("link", name + "_stale", bytes([route]) + stale)
write("link", "hid_reports", b"\x01" + item(2, [0x05] + [0] * 63) + item(2, [0] * 64) + b"\x03"
      + item(0, bytes(80)))


# Server-box commands, relays through an identity server and the photo decoder: byte 0 picks
# the operation (server_command_fuzzer.cpp; the decoder after the last), then scripted replies.
SERVER_OPERATIONS = table_names("server_command_fuzzer.cpp")


def command_seed(name, replies):
    write("server_command", name, bytes([SERVER_OPERATIONS.index(name)]) + b"".join(replies))


def filler():
    """A reply of no bytes, to a message the client does not wait on."""
    return scripted(0, b"", raw=True)


command_seed("check_status", [scripted(0, b"")])
command_seed("manager_message", [scripted(0, bytes(10) + bytes([1, 0, 2, 0]) + bytes(13))])
command_seed("wait_time", [scripted(0, bytes(range(16)))])
command_seed("last_error", [scripted(0, bytes(range(156)))])
command_seed("time_info", [scripted(0, bytes(range(200)) + bytes(120))])
command_seed("reset_psam", [scripted(0, bytes(range(20)))])
command_seed("psam_command", [scripted(0, OK)])
command_seed("mac_serial", [scripted(0, bytes(range(6))), scripted(0, bytes(range(12)))])
command_seed("app_config", [scripted(0, bytes(range(120)))] * 2 + [scripted(0, b"")])
command_seed("settings", [scripted(0, b"")] * 3)
internal = bytes([0x00, 0x88, 0x00, 0x00, 0x08]) + bytes(range(8))
external = bytes([0x00, 0x82, 0x00, 0x00, 0x08]) + bytes(range(8))
text_and_photo = b"\x41\x00" * 128 + bytes(range(256)) * 4
# Start, internal authentication (no answer), challenge, 33 chunks: the last answered with
# the result.
relay = [scripted(0, internal), filler(), scripted(0, external)] + [filler() for _ in range(32)]
command_seed("relay", relay + [scripted(0, bytes(14) + text_and_photo)])
psam = [scripted(0, [0]), scripted(0, bytes(range(24))), scripted(0, [1])]
command_seed("psam_relay", psam + relay + [scripted(0, bytes(14) + text_and_photo)])
command_seed("psam_relay_alternative", psam + relay
             + [scripted(0, bytes(14) + bytes([0, 40]) + text_and_photo),
                scripted(0, bytes(range(40)))])
command_seed("wireless", relay + [scripted(0, bytes(14) + bytes([0, 40]) + text_and_photo),
                                  scripted(0, bytes(range(40)))])
write("server_command", "decoder",
      bytes([len(SERVER_OPERATIONS), 1]) + bytes.fromhex("ffd8ffe0") + bytes(range(200)))
