#!/usr/bin/env python3
"""Writes the seed inputs of every fuzz target into corpus/<target>/ (run again after a change
of the message set; the fuzzers grow their own corpora from these)."""
import json, os, struct

here = os.path.dirname(os.path.abspath(__file__))

def pack(v):
    if v is None: return b'\xc0'
    if v is True: return b'\xc3'
    if v is False: return b'\xc2'
    if isinstance(v, int):
        if 0 <= v < 128: return bytes([v])
        if -32 <= v < 0: return struct.pack('b', v)
        return b'\xd3' + struct.pack('>q', v)
    if isinstance(v, float): return b'\xcb' + struct.pack('>d', v)
    if isinstance(v, str):
        b = v.encode()
        return (bytes([0xa0 | len(b)]) if len(b) < 32 else b'\xd9' + bytes([len(b)]) if len(b) < 256 else b'\xda' + struct.pack('>H', len(b))) + b
    if isinstance(v, list):
        return (bytes([0x90 | len(v)]) if len(v) < 16 else b'\xdc' + struct.pack('>H', len(v))) + b''.join(pack(x) for x in v)
    if isinstance(v, dict):
        return (bytes([0x80 | len(v)]) if len(v) < 16 else b'\xde' + struct.pack('>H', len(v))) + b''.join(pack(k) + pack(x) for k, x in v.items())
    raise TypeError(v)

def script(*records):
    out = b''
    for control, message in records:
        p = pack(message)
        out += bytes([control]) + struct.pack('<H', len(p)) + p
    return out

def write(target, name, data):
    d = os.path.join(here, 'corpus', target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), 'wb') as f:
        f.write(data if isinstance(data, bytes) else data.encode())

rooms = {
    'lobby': [(0, {'op': 'joinLobby', 'rid': 1}), (1, {'op': 'createRoom', 'rid': 2, 'name': 'r', 'options': {'maxPlayers': 2, 'props': {'m': 'ClassicTwoPlayer500', 'bt': '1,2;2.0,2.1'}, 'lobbyProps': ['m']}}), (0x40, {'op': 'joinRandom', 'rid': 3, 'expected': {'m': 'ClassicTwoPlayer500'}, 'maxPlayers': 2})],
    'events': [(0, {'op': 'createRoom', 'rid': 1, 'name': 'x'}), (1, {'op': 'joinRoom', 'rid': 2, 'name': 'x'}), (0, {'op': 'raiseEvent', 'rid': 3, 'code': 50, 'content': '1;0', 'reliable': True}), (1, {'op': 'setRoomFlags', 'rid': 4, 'isOpen': False}), (0, {'op': 'setNickname', 'rid': 5, 'nickname': 'u1'}), (0x81, None), (1, {'op': 'leaveRoom', 'rid': 6})],
    'unauthenticated': [(3, {'op': 'joinLobby', 'rid': 1}), (3, {'op': 'auth', 'rid': 2, 'userId': 'u4', 'appId': 'fuzz-realtime', 'params': {'username': 'u4', 'Token': 'x.y'}})],
}
for name, recs in rooms.items():
    write('rooms', name, script(*[(c, m if m is not None else {}) for c, m in recs]))

chat = {
    'presence': [(0, {'op': 'setStatus', 'rid': 1, 'status': 2, 'message': 'hi'}), (1, {'op': 'addFriends', 'rid': 2, 'users': ['u1', 'u3']}), (0, {'op': 'privateMessage', 'rid': 3, 'to': 'u2', 'message': 'INVITE_TO_PLAY_PRIVATE;Ann;2000;12345678'})],
    'channels': [(0, {'op': 'subscribe', 'rid': 1, 'channels': ['a', 'b']}), (1, {'op': 'subscribe', 'rid': 2, 'channels': ['a']}), (0, {'op': 'publish', 'rid': 3, 'channel': 'a', 'message': 'x'}), (1, {'op': 'unsubscribe', 'rid': 4, 'channels': ['a']}), (1, {'op': 'removeFriends', 'rid': 5, 'users': ['u1']})],
}
for name, recs in chat.items():
    write('chat', name, script(*recs))

write('wire', 'request', pack({'op': 'raiseEvent', 'rid': 7, 'code': 50, 'content': {'a': [1, -3, 2.5, 'x', None, True]}}))
write('wire', 'close', pack(['close', 'too many messages']))
write('wire', 'nested', b'\x91' * 40 + b'\x00')
write('wire', 'binary', bytes([0x93, 0xc4, 0x01, 0x07, 0xd4, 0x01, 0x02, 0xc7, 0x01, 0x05, 0x09]))

def request(op_index, session, body):
    return bytes([op_index, session]) + (body if isinstance(body, bytes) else json.dumps(body).encode())

backend = [
    (0, 0, {'titleId': 'PRVN1', 'customId': 'abc', 'createAccount': True}),
    (3, 1, {'keys': ['Coins']}),
    (5, 1, {'data': {'Coins': '5000', 'PlayerName': 'Ann'}, 'permission': 'Public'}),
    (6, 1, {'displayName': ' Ann '}),
    (4, 1, {'displayName': 'Ann'}),
    (9, 1, {'playFabId': 'FFFFFFFFFFFFFFFF'}),
    (11, 1, {'appId': 'fuzz-chat'}),
    (8, 2, {}),
    (3, 1, b'{"a":' * 40 + b'1' + b'}' * 40),
]
for i, (op, s, body) in enumerate(backend):
    write('backend', 'req%d' % i, request(op, s, body))

social = [
    (0, 1, {}),
    (1, 0, {'permissions': ['public_profile', 'user_friends']}),
    (3, 1, {'query': 'me?fields=id,name,picture.width(100).height(100)'}),
    (3, 1, {'query': 'me/invitable_friends?limit=5'}),
    (4, 1, {'url': 'https://example.com/x', 'title': 't', 'description': 'd'}),
    (5, 1, {'message': 'Come play', 'to': ['x'], 'title': 'Parvani'}),
    (0xff, 0, b'/pictures/x.png'),
]
for i, (op, s, body) in enumerate(social):
    write('social', 'req%d' % i, request(op, s, body))

for i, text in enumerate(['Hello;Ann', ';D;Bob', 'Ann;Ann Lee; x;ABCDEF0123', '-2147483648', '2147483648', '0012', '', ';;;', 'a;b;c;d;e']):
    write('event_payload', 'p%d' % i, text)

dice = ','.join(str(1 + i % 6) for i in range(100))
delays = ','.join('%.1f' % (1.5 + (i % 7) * 0.5) for i in range(100))
write('bot_moves', 'full', dice + ';' + delays)
write('bot_moves', 'short', '1,2;2.0,2.1')
write('bot_moves', 'odd', '1,7;1e9,nan')

write('invitation', 'valid', 'INVITE_TO_PLAY_PRIVATE;Guest123456;500;12345678')
write('invitation', 'five_fields', 'INVITE_TO_PLAY_PRIVATE;a;500;12345678;x')
write('invitation', 'odd_bid', 'INVITE_TO_PLAY_PRIVATE;Ann;777;1234')

post = 'POST /backend/getUserData HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nX-Session: abc\r\n'
write('http_session', 'get', 'GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n')
write('http_session', 'post', post + 'Content-Length: 11\r\n\r\n{"keys":[]}')
write('http_session', 'chunked', post + 'Transfer-Encoding: chunked\r\n\r\n5\r\n{"a":\r\n2\r\n1}\r\n0\r\n\r\n')
write('http_session', 'pipelined', 'GET /a HTTP/1.1\r\n\r\nHEAD /b HTTP/1.1\r\n\r\nGET /c?x=%41 HTTP/1.0\r\n\r\n')
write('http_session', 'continue', post + 'Expect: 100-continue\r\nContent-Length: 2\r\n\r\n{}')
write('http_session', 'too_long', post + 'Content-Length: 600\r\n\r\n' + 'x' * 600)

replay = {'room': 'r1', 'match': 'n/r1:ab', 'variant': 'Classic', 'kind': 'TwoPlayer', 'bid': 500, 'first_seat': 0,
          'seats': [{'seat': 0, 'id': 'A1', 'bot': False}, {'seat': 1, 'id': '_BOT1', 'bot': True}],
          'commitment': '630dcd2966c4336691125448bbb25b4ff412a49c732db2c8abc1b8581bd710dd', 'client_seeds': '',
          'server_seed': '000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f',
          'rolls': [{'k': 0, 'seat': 0, 'value': 6}, {'k': 1, 'seat': 0, 'value': 3}],
          'steps': [{'op': 'start', 'seat': -1, 'value': 0}, {'op': 'roll', 'seat': 0, 'value': 6},
                    {'op': 'move', 'seat': 0, 'value': 0}, {'op': 'roll', 'seat': 0, 'value': 3},
                    {'op': 'move', 'seat': 0, 'value': 0}, {'op': 'leave', 'seat': 1, 'value': 0}],
          'places': ['A1'], 'left': ['_BOT1'], 'ended': 5}
write('replay_record', 'short', json.dumps(replay))
write('replay_record', 'master', json.dumps(dict(replay, variant='Master', seats=replay['seats'] * 2, first_seat=3)))
write('replay_record', 'refused', json.dumps(dict(replay, steps=[{'op': 'move', 'seat': 0, 'value': 2}])))
