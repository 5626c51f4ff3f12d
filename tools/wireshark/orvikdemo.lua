-- OrvikDemo scanner protocol for Wireshark.
--
-- Copy this file into Wireshark's personal Lua plugins folder (Help > About
-- Wireshark > Folders, "Personal Lua Plugins"; on Linux
-- ~/.local/lib/wireshark/plugins/) or load it once with
-- `wireshark -X lua_script:orvikdemo.lua`. Frames on TCP port 20002 (the
-- preference "orvikdemo.port") are decoded; on other ports a heuristic
-- recognises a stream that starts with a plausible frame.

local proto = Proto("orvikdemo", "OrvikDemo scanner protocol")

local START_BYTE = 0x02
local FIXED_BYTE = 0xFF
local MIN_FRAME = 6
local MAX_FRAME = 8096
local CMD_NOTIFICATION = 0x22
local CMD_OUTPUT = 0x72
local DEFAULT_PORT = 20002

-- Wireshark 4.0 runs Lua 5.2 (bit32), newer releases Lua 5.4 (native
-- operators, which 5.2 cannot even parse, hence load()).
local bxor, band, rshift
if bit32 then
    bxor, band, rshift = bit32.bxor, bit32.band, bit32.rshift
elseif bit then
    bxor, band, rshift = bit.bxor, bit.band, bit.rshift
else
    bxor, band, rshift = load([[return
        function(a, b) return a ~ b end,
        function(a, b) return a & b end,
        function(a, n) return a >> n end]])()
end

local command_names = { [CMD_NOTIFICATION] = "Event notification", [CMD_OUTPUT] = "Output command" }
local uid_type_names = { [0x84] = "EPC", [0xC2] = "Barcode" }
local output_names = {
    [0x21] = "LED-Green", [0x22] = "LED-Red", [0x23] = "LED-Blue", [0x24] = "LED-Yellow",
    [0x41] = "BUZZ", [0x61] = "VIBR", [0xE1] = "LOCK",
}
local state_names = {
    [0x01] = "permanent", [0x0F] = "blink 1", [0x0B] = "blink 2", [0x07] = "blink 4", [0x03] = "blink 8",
}
local crc_status_names = { [0] = "Bad", [1] = "Good" }
local present = { "Present", "Absent" }
local pressed = { "Pressed", "Not pressed" }

local f = {
    start = ProtoField.uint8("orvikdemo.start", "Start byte", base.HEX),
    length = ProtoField.uint16("orvikdemo.length", "Frame length", base.DEC),
    fixed = ProtoField.uint8("orvikdemo.fixed", "Fixed byte", base.HEX),
    command = ProtoField.uint8("orvikdemo.command", "Command", base.HEX, command_names),
    payload = ProtoField.bytes("orvikdemo.payload", "Payload"),
    crc = ProtoField.uint16("orvikdemo.crc", "CRC", base.HEX),
    crc_calculated = ProtoField.uint16("orvikdemo.crc.calculated", "Calculated CRC", base.HEX),
    crc_status = ProtoField.uint8("orvikdemo.crc.status", "CRC status", base.DEC, crc_status_names),
    garbage = ProtoField.bytes("orvikdemo.garbage", "Bytes that are not a frame"),

    reserved = ProtoField.uint8("orvikdemo.reserved", "Reserved", base.HEX),
    flags1 = ProtoField.uint8("orvikdemo.flags1", "Flags 1", base.HEX),
    flags1_uid = ProtoField.bool("orvikdemo.flags1.uid", "UID block", 8, present, 0x01),
    flags1_data = ProtoField.bool("orvikdemo.flags1.data", "Data block", 8, present, 0x02),
    flags1_unused = ProtoField.uint8("orvikdemo.flags1.unused", "Unused bits", base.HEX, nil, 0x7C),
    flags1_flags2 = ProtoField.bool("orvikdemo.flags1.flags2", "Flags 2", 8, { "Follow", "Absent" }, 0x80),
    flags2 = ProtoField.uint8("orvikdemo.flags2", "Flags 2", base.HEX),
    flags2_buttons = ProtoField.bool("orvikdemo.flags2.buttons", "Buttons", 8, present, 0x01),
    flags2_hw_address = ProtoField.bool("orvikdemo.flags2.hw_address", "Hardware address", 8, present, 0x02),
    flags2_scanner_id = ProtoField.bool("orvikdemo.flags2.scanner_id", "Scanner ID", 8, present, 0x04),
    flags2_unused = ProtoField.uint8("orvikdemo.flags2.unused", "Unused bits", base.HEX, nil, 0xF8),
    value1 = ProtoField.uint16("orvikdemo.value1", "Value 1 (not interpreted)", base.HEX),
    value2 = ProtoField.uint16("orvikdemo.value2", "Value 2 (not interpreted)", base.HEX),
    uid_type = ProtoField.uint8("orvikdemo.uid.type", "UID type", base.HEX, uid_type_names),
    uid_subtype = ProtoField.uint8("orvikdemo.uid.subtype", "UID sub-type", base.DEC),
    uid_length = ProtoField.uint8("orvikdemo.uid.length", "UID length", base.DEC),
    uid_kind = ProtoField.string("orvikdemo.uid.kind", "UID kind"),
    uid = ProtoField.string("orvikdemo.uid", "UID", base.UNICODE),
    uid_bytes = ProtoField.bytes("orvikdemo.uid.bytes", "UID bytes", base.SPACE),
    data_count = ProtoField.uint16("orvikdemo.data.count", "Data count", base.DEC),
    data_extra = ProtoField.uint8("orvikdemo.data.extra", "Data extra byte", base.HEX),
    data = ProtoField.bytes("orvikdemo.data", "Data", base.SPACE),
    buttons = ProtoField.uint8("orvikdemo.buttons", "Buttons", base.HEX),
    button_trigger = ProtoField.bool("orvikdemo.buttons.trigger", "Trigger", 8, pressed, 0x01),
    button_left = ProtoField.bool("orvikdemo.buttons.left", "Left", 8, pressed, 0x02),
    button_right = ProtoField.bool("orvikdemo.buttons.right", "Right", 8, pressed, 0x04),
    buttons_unused = ProtoField.uint8("orvikdemo.buttons.unused", "Unused bits", base.HEX, nil, 0xF8),
    buttons_names = ProtoField.string("orvikdemo.buttons.names", "Buttons pressed"),
    buttons_extra = ProtoField.uint8("orvikdemo.buttons.extra", "Buttons extra byte", base.HEX),
    hw_address = ProtoField.bytes("orvikdemo.hw_address", "Hardware address", base.COLON),
    scanner_id_extra = ProtoField.uint8("orvikdemo.scanner_id.extra", "Scanner ID extra byte", base.HEX),
    scanner_id_length = ProtoField.uint8("orvikdemo.scanner_id.length", "Scanner ID length", base.DEC),
    scanner_id = ProtoField.string("orvikdemo.scanner_id", "Scanner ID", base.UNICODE),
    trailing = ProtoField.bytes("orvikdemo.trailing", "Bytes after the last field"),

    output_fixed = ProtoField.uint8("orvikdemo.output_command.fixed", "Second byte", base.HEX),
    output_count = ProtoField.uint8("orvikdemo.output_command.count", "Records", base.DEC),
    record = ProtoField.bytes("orvikdemo.record", "Output record"),
    output = ProtoField.uint8("orvikdemo.output", "Output", base.HEX, output_names),
    state = ProtoField.uint8("orvikdemo.state", "State", base.HEX, state_names),
    duration = ProtoField.uint16("orvikdemo.duration", "Duration (100 ms units)", base.DEC),
}
local field_list = {}
for _, field in pairs(f) do
    field_list[#field_list + 1] = field
end
proto.fields = field_list

local e = {
    start_byte = ProtoExpert.new("orvikdemo.start_byte.bad", "Start byte is not 0x02",
                                 expert.group.MALFORMED, expert.severity.ERROR),
    length = ProtoExpert.new("orvikdemo.length.bad", "Frame length outside 6 to 8096",
                             expert.group.MALFORMED, expert.severity.ERROR),
    crc = ProtoExpert.new("orvikdemo.crc.bad", "CRC mismatch",
                          expert.group.CHECKSUM, expert.severity.ERROR),
    fixed = ProtoExpert.new("orvikdemo.fixed.unusual", "Fixed byte is not 0xFF (not checked on receipt)",
                            expert.group.PROTOCOL, expert.severity.NOTE),
    command = ProtoExpert.new("orvikdemo.command.unknown", "Unknown command",
                              expert.group.PROTOCOL, expert.severity.WARN),
    empty = ProtoExpert.new("orvikdemo.payload.empty", "Frame without payload",
                            expert.group.PROTOCOL, expert.severity.NOTE),
    truncated = ProtoExpert.new("orvikdemo.truncated", "Truncated event notification",
                                expert.group.MALFORMED, expert.severity.ERROR),
    output_size = ProtoExpert.new("orvikdemo.output_command.size", "Output command size does not match its record count",
                                  expert.group.MALFORMED, expert.severity.ERROR),
    trailing = ProtoExpert.new("orvikdemo.trailing.present", "Bytes after the last field",
                               expert.group.PROTOCOL, expert.severity.NOTE),
}
proto.experts = { e.start_byte, e.length, e.crc, e.fixed, e.command, e.empty, e.truncated, e.output_size, e.trailing }

proto.prefs.port = Pref.uint("TCP port", DEFAULT_PORT, "TCP port of the OrvikDemo server")

-- CRC-16/MCRF4XX: reflected polynomial 0x8408, initial value 0xFFFF, no final XOR.
local crc_table = {}
for i = 0, 255 do
    local c = i
    for _ = 1, 8 do
        if band(c, 1) == 1 then
            c = bxor(rshift(c, 1), 0x8408)
        else
            c = rshift(c, 1)
        end
    end
    crc_table[i] = c
end

local function crc16(bytes)
    local c = 0xFFFF
    for i = 0, bytes:len() - 1 do
        c = bxor(rshift(c, 8), crc_table[band(bxor(c, bytes:get_index(i)), 0xFF)])
    end
    return c
end

local function hex(bytes)
    local parts = {}
    for i = 0, bytes:len() - 1 do
        parts[#parts + 1] = string.format("%02X", bytes:get_index(i))
    end
    return table.concat(parts)
end

-- Length of the UTF-8 sequence at `i`, or nil where the bytes are not UTF-8:
-- a bad lead or continuation byte, a cut-off sequence, an overlong form, a
-- surrogate or a value above U+10FFFF, exactly as the server decides.
local function utf8_sequence(bytes, i, count)
    local lead = bytes[i]
    if lead < 0x80 then
        return 1
    end
    local following, lowest, code
    if lead >= 0xC2 and lead <= 0xDF then
        following, lowest, code = 1, 0x80, lead - 0xC0
    elseif lead >= 0xE0 and lead <= 0xEF then
        following, lowest, code = 2, 0x800, lead - 0xE0
    elseif lead >= 0xF0 and lead <= 0xF4 then
        following, lowest, code = 3, 0x10000, lead - 0xF0
    else
        return nil
    end
    if i + following > count then
        return nil
    end
    for k = 1, following do
        local next_byte = bytes[i + k]
        if next_byte < 0x80 or next_byte > 0xBF then
            return nil
        end
        code = code * 64 + (next_byte - 0x80)
    end
    if code < lowest or (code >= 0xD800 and code <= 0xDFFF) or code > 0x10FFFF then
        return nil
    end
    return following + 1
end

-- Text as the server shows it: UTF-8 where all of it is valid UTF-8, else
-- Latin-1 (returned re-encoded as UTF-8 for Wireshark).
local function scanner_text(bytes)
    local count = #bytes
    local i = 1
    while i <= count do
        local n = utf8_sequence(bytes, i, count)
        if not n then
            break
        end
        i = i + n
    end
    local chars = {}
    if i > count then
        for k = 1, count do
            chars[k] = string.char(bytes[k])
        end
    else
        for k = 1, count do
            local b = bytes[k]
            if b < 0x80 then
                chars[k] = string.char(b)
            else
                chars[k] = string.char(0xC0 + math.floor(b / 64), 0x80 + b % 64)
            end
        end
    end
    -- Wireshark ends a Lua string at its first NUL; the rest is kept visible.
    return (table.concat(chars):gsub("\0", "\\0"))
end

local function byte_list(range, skip_blanks)
    local bytes = {}
    local raw = range:bytes()
    for i = 0, raw:len() - 1 do
        local b = raw:get_index(i)
        if not (skip_blanks and (b == 0x20 or (b >= 0x09 and b <= 0x0D))) then
            bytes[#bytes + 1] = b
        end
    end
    return bytes
end

local function duration_text(units)
    return string.format("%d.%d s", math.floor(units / 10), units % 10)
end

local function name_or_hex(names, code)
    return names[code] or string.format("0x%02X", code)
end

-- Walks an event notification in the server's order and with its checks.
-- Returns the Info text.
local function dissect_notification(tvb, pos, stop, tree)
    local function has(count)
        return pos + count <= stop
    end
    local function truncated(what, count)
        local left = stop - pos
        local item = left > 0 and tree:add(f.trailing, tvb(pos, left)) or tree
        item:add_proto_expert_info(e.truncated, string.format(
            "Truncated event notification: %d bytes for %s, %d left; the server drops it",
            count, what, left))
        return "Truncated event notification"
    end

    if not has(3) then
        return truncated("the header", 3)
    end
    pos = pos + 1 -- the command byte, already shown
    tree:add(f.reserved, tvb(pos, 1))
    local flags1 = tvb(pos + 1, 1):uint()
    local flags_item = tree:add(f.flags1, tvb(pos + 1, 1))
    flags_item:add(f.flags1_uid, tvb(pos + 1, 1))
    flags_item:add(f.flags1_data, tvb(pos + 1, 1))
    flags_item:add(f.flags1_unused, tvb(pos + 1, 1))
    flags_item:add(f.flags1_flags2, tvb(pos + 1, 1))
    pos = pos + 2
    local flags2 = 0
    if band(flags1, 0x80) ~= 0 then
        if not has(1) then
            return truncated("flags 2", 1)
        end
        flags2 = tvb(pos, 1):uint()
        flags_item = tree:add(f.flags2, tvb(pos, 1))
        flags_item:add(f.flags2_buttons, tvb(pos, 1))
        flags_item:add(f.flags2_hw_address, tvb(pos, 1))
        flags_item:add(f.flags2_scanner_id, tvb(pos, 1))
        flags_item:add(f.flags2_unused, tvb(pos, 1))
        pos = pos + 1
    end
    if not has(4) then
        return truncated("the two 16-bit values", 4)
    end
    tree:add(f.value1, tvb(pos, 2))
    tree:add(f.value2, tvb(pos + 2, 2))
    pos = pos + 4

    local info = {}
    local scanner_id, uid_kind, uid, buttons
    if band(flags1, 0x01) ~= 0 then
        if not has(3) then
            return truncated("the UID block header", 3)
        end
        local uid_type = tvb(pos, 1):uint()
        local sub_type = tvb(pos + 1, 1):uint()
        local length = tvb(pos + 2, 1):uint()
        if not has(3 + length) then
            tree:add(f.uid_type, tvb(pos, 1))
            tree:add(f.uid_subtype, tvb(pos + 1, 1))
            tree:add(f.uid_length, tvb(pos + 2, 1))
            pos = pos + 3
            return truncated("the UID", length)
        end
        if uid_type == 0x84 then
            uid_kind = sub_type == 2 and "EPC+TID" or "EPC"
        elseif uid_type == 0xC2 then
            uid_kind = "Barcode"
        else
            uid_kind = "Unknown"
        end
        local block = tree:add(tvb(pos, 3 + length), "UID block: " .. uid_kind)
        block:add(f.uid_type, tvb(pos, 1))
        block:add(f.uid_subtype, tvb(pos + 1, 1))
        block:add(f.uid_length, tvb(pos + 2, 1))
        block:add(f.uid_kind, tvb(pos, 2), uid_kind):set_generated()
        if length > 0 then
            local range = tvb(pos + 3, length)
            if uid_type == 0xC2 then
                uid = scanner_text(byte_list(range, true))
            else
                uid = hex(range:bytes())
            end
            block:add(f.uid, range, uid)
            block:add(f.uid_bytes, range)
        else
            uid = ""
            block:add(f.uid, tvb(pos + 2, 1), uid)
        end
        block:append_text(" " .. uid)
        pos = pos + 3 + length
    end
    if band(flags1, 0x02) ~= 0 then
        if not has(3) then
            return truncated("the data block header", 3)
        end
        local count = tvb(pos, 2):uint()
        if not has(3 + count) then
            tree:add(f.data_count, tvb(pos, 2))
            tree:add(f.data_extra, tvb(pos + 2, 1))
            pos = pos + 3
            return truncated("the data", count)
        end
        local block = tree:add(tvb(pos, 3 + count), string.format("Data block: %d bytes", count))
        block:add(f.data_count, tvb(pos, 2))
        block:add(f.data_extra, tvb(pos + 2, 1))
        if count > 0 then
            block:add(f.data, tvb(pos + 3, count))
        end
        pos = pos + 3 + count
    end
    if band(flags2, 0x01) ~= 0 then
        if not has(2) then
            return truncated("the buttons", 2)
        end
        local bits = tvb(pos, 1):uint()
        local names = {}
        if band(bits, 0x01) ~= 0 then names[#names + 1] = "Trigger" end
        if band(bits, 0x02) ~= 0 then names[#names + 1] = "Left" end
        if band(bits, 0x04) ~= 0 then names[#names + 1] = "Right" end
        buttons = bits == 0 and "None" or table.concat(names, " ")
        local item = tree:add(f.buttons, tvb(pos, 1))
        item:append_text(" (" .. buttons .. ")")
        item:add(f.button_trigger, tvb(pos, 1))
        item:add(f.button_left, tvb(pos, 1))
        item:add(f.button_right, tvb(pos, 1))
        item:add(f.buttons_unused, tvb(pos, 1))
        item:add(f.buttons_names, tvb(pos, 1), buttons):set_generated()
        tree:add(f.buttons_extra, tvb(pos + 1, 1))
        pos = pos + 2
    end
    if band(flags2, 0x02) ~= 0 then
        if not has(6) then
            return truncated("the hardware address", 6)
        end
        tree:add(f.hw_address, tvb(pos, 6))
        pos = pos + 6
    end
    if band(flags2, 0x04) ~= 0 then
        if not has(2) then
            return truncated("the scanner ID header", 2)
        end
        local length = tvb(pos + 1, 1):uint()
        tree:add(f.scanner_id_extra, tvb(pos, 1))
        tree:add(f.scanner_id_length, tvb(pos + 1, 1))
        pos = pos + 2
        if not has(length) then
            return truncated("the scanner ID", length)
        end
        if length > 0 then
            scanner_id = scanner_text(byte_list(tvb(pos, length), false))
            tree:add(f.scanner_id, tvb(pos, length), scanner_id)
        else
            scanner_id = ""
            tree:add(f.scanner_id, tvb(pos - 1, 1), scanner_id)
        end
        pos = pos + length
    end
    if pos < stop then
        tree:add(f.trailing, tvb(pos, stop - pos)):add_proto_expert_info(e.trailing,
            string.format("Bytes after the last field: %d (the server ignores them)", stop - pos))
    end

    local parts = { scanner_id or "", uid_kind or "", uid or "", buttons or "" }
    for i = 1, #parts do
        if parts[i] ~= "" then
            info[#info + 1] = parts[i]
        end
    end
    if #info == 0 then
        return "Event notification without fields"
    end
    return table.concat(info, " ")
end

-- Returns the Info text of an output command.
local function dissect_output(tvb, pos, stop, tree)
    if pos + 3 > stop then
        tree:add_proto_expert_info(e.output_size, "Output command shorter than its 3-byte header")
        return "Truncated output command"
    end
    tree:add(f.output_fixed, tvb(pos + 1, 1))
    local count = tvb(pos + 2, 1):uint()
    tree:add(f.output_count, tvb(pos + 2, 1))
    pos = pos + 3
    local lines = {}
    for i = 1, count do
        if pos + 4 > stop then
            tree:add_proto_expert_info(e.output_size, string.format(
                "%d records announced, %d bytes hold %d", count, stop - pos + 4 * (i - 1), i - 1))
            lines[#lines + 1] = "[truncated]"
            break
        end
        local output = tvb(pos, 1):uint()
        local state = tvb(pos + 1, 1):uint()
        local units = tvb(pos + 2, 2):uint()
        local line = string.format("%s %s %s", name_or_hex(output_names, output),
                                   name_or_hex(state_names, state), duration_text(units))
        local record = tree:add(f.record, tvb(pos, 4))
        record:set_text(string.format("Record %d: %s", i, line))
        record:add(f.output, tvb(pos, 1))
        record:add(f.state, tvb(pos + 1, 1))
        record:add(f.duration, tvb(pos + 2, 2)):append_text(" (" .. duration_text(units) .. ")")
        lines[#lines + 1] = line
        pos = pos + 4
    end
    if pos < stop then
        tree:add(f.trailing, tvb(pos, stop - pos)):add_proto_expert_info(e.output_size,
            string.format("Bytes after the last record: %d", stop - pos))
    end
    if count == 0 then
        return "No outputs"
    end
    return table.concat(lines, ", ")
end

-- One whole frame of `length` bytes at `offset`; returns its Info text.
local function dissect_frame(tvb, offset, length, tree)
    local frame = tvb(offset, length)
    local item = tree:add(proto, frame)
    item:add(f.start, tvb(offset, 1))
    item:add(f.length, tvb(offset + 1, 2))
    local fixed = item:add(f.fixed, tvb(offset + 3, 1))
    if tvb(offset + 3, 1):uint() ~= FIXED_BYTE then
        fixed:add_proto_expert_info(e.fixed)
    end

    local crc_at = offset + length - 2
    local stored = tvb(crc_at, 2):le_uint()
    local computed = crc16(tvb(offset, length - 2):bytes())
    local info
    local payload_at = offset + 4
    if length == MIN_FRAME then
        item:add_proto_expert_info(e.empty)
        info = "Empty frame"
    else
        local command = tvb(payload_at, 1):uint()
        local command_item = item:add(f.command, tvb(payload_at, 1))
        if command == CMD_OUTPUT then
            info = dissect_output(tvb, payload_at, crc_at, item)
        else
            if command ~= CMD_NOTIFICATION then
                command_item:add_proto_expert_info(e.command, string.format(
                    "Command 0x%02X: decoded as an event notification, as the server does", command))
            end
            info = dissect_notification(tvb, payload_at, crc_at, item)
        end
    end

    local crc_item = item:add_le(f.crc, tvb(crc_at, 2))
    item:add(f.crc_calculated, tvb(crc_at, 2), computed):set_generated()
    item:add(f.crc_status, tvb(crc_at, 2), stored == computed and 1 or 0):set_generated()
    if stored ~= computed then
        crc_item:append_text(string.format(" [incorrect, should be 0x%04X]", computed))
        crc_item:add_proto_expert_info(e.crc, string.format(
            "CRC 0x%04X, calculated 0x%04X: the receiver drops the frame", stored, computed))
        info = info .. " [CRC error]"
    else
        crc_item:append_text(" [correct]")
    end
    item:append_text(": " .. info)
    return info
end

-- Bytes that cannot start a frame: shown and consumed to the end of the
-- segment, as the server gives up on the connection at that point.
local function dissect_garbage(tvb, offset, tree, expert_field, text)
    local item = tree:add(proto, tvb(offset))
    item:add(f.garbage, tvb(offset)):add_proto_expert_info(expert_field, text)
    item:append_text(": " .. text)
    return text
end

function proto.dissector(tvb, pinfo, tree)
    local total = tvb:len()
    local offset = 0
    local infos = {}
    while offset < total do
        local left = total - offset
        local start = tvb(offset, 1):uint()
        if start ~= START_BYTE then
            infos[#infos + 1] = dissect_garbage(tvb, offset, tree, e.start_byte,
                string.format("Start byte 0x%02X instead of 0x02", start))
            offset = total
            break
        end
        if left < 3 then
            pinfo.desegment_offset = offset
            pinfo.desegment_len = DESEGMENT_ONE_MORE_SEGMENT
            break
        end
        local length = tvb(offset + 1, 2):uint()
        if length < MIN_FRAME or length > MAX_FRAME then
            infos[#infos + 1] = dissect_garbage(tvb, offset, tree, e.length,
                string.format("Frame length %d outside 6 to 8096", length))
            offset = total
            break
        end
        if left < length then
            pinfo.desegment_offset = offset
            pinfo.desegment_len = length - left
            break
        end
        infos[#infos + 1] = dissect_frame(tvb, offset, length, tree)
        offset = offset + length
    end
    if #infos > 0 then
        pinfo.cols.protocol = "OrvikDemo"
        pinfo.cols.info = table.concat(infos, " | ")
    end
    return total
end

-- A stream whose first bytes look like a frame; length 6 is ruled out
-- because such a frame has no command byte to check.
local function heuristic(tvb, pinfo, tree)
    if tvb:len() < 5 then
        return false
    end
    local length = tvb(1, 2):uint()
    local command = tvb(4, 1):uint()
    if tvb(0, 1):uint() ~= START_BYTE or length <= MIN_FRAME or length > MAX_FRAME
        or tvb(3, 1):uint() ~= FIXED_BYTE
        or (command ~= CMD_NOTIFICATION and command ~= CMD_OUTPUT) then
        return false
    end
    pinfo.conversation = proto
    proto.dissector(tvb, pinfo, tree)
    return true
end

local registered_port = nil
local function register_port()
    local table_tcp = DissectorTable.get("tcp.port")
    if registered_port then
        table_tcp:remove(registered_port, proto)
    end
    registered_port = proto.prefs.port
    if registered_port ~= 0 then
        table_tcp:add(registered_port, proto)
    end
end

function proto.prefs_changed()
    if registered_port ~= proto.prefs.port then
        register_port()
    end
end

register_port()
proto:register_heuristic("tcp", heuristic)
