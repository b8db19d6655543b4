# A client of the command interface for the tests: runs the steps given as
# JSON and prints what came back, as JSON.
import json, socket, struct, sys

HELLO, RESULT = 0xFFFFFFFF, 0xFFFFFFFE


def frame(word, data):
    return struct.pack('<II', word, len(data)) + data


class Client:
    def __init__(self, path, name):
        self.s = socket.socket(socket.AF_UNIX)
        self.s.settimeout(20)
        self.s.connect(path)
        self.buf = b''
        self.s.sendall(frame(HELLO, name.encode()))
        word, data = self.read()
        assert word == HELLO
        self.handle = struct.unpack('<Q', data)[0]

    def read(self):
        while True:
            if len(self.buf) >= 8:
                word, n = struct.unpack_from('<II', self.buf)
                if len(self.buf) >= 8 + n:
                    data, self.buf = self.buf[8:8 + n], self.buf[8 + n:]
                    return word, data
            more = self.s.recv(65536)
            if not more:
                raise EOFError
            self.buf += more

    def command(self, word, data):
        self.s.sendall(frame(word, data))
        replies = []
        while True:
            w, b = self.read()
            if w == RESULT:
                return struct.unpack('<Q', b)[0], replies
            replies.append([w, struct.unpack_from('<Q', b)[0], b[8:].decode('cp932', 'replace')])


def closed(sock):
    sock.settimeout(20)
    try:
        return sock.recv(16) == b''
    except ConnectionResetError:
        return True


path, steps = sys.argv[1], json.loads(sys.argv[2])
clients, out = {}, []
for step in steps:
    op = step['op']
    if op == 'connect':
        clients[step['name']] = Client(path, step['name'])
        out.append(clients[step['name']].handle)
    elif op == 'cmd':
        c = clients[step.get('client', 'Main')]
        result, replies = c.command(step['word'], step['text'].encode('cp932') + bytes.fromhex(step.get('hex', '')))
        out.append({'result': result, 'replies': replies})
    elif op == 'read':
        w, b = clients[step['client']].read()
        out.append([w, struct.unpack_from('<Q', b)[0], b[8:].decode('cp932', 'replace')])
    elif op == 'raw':
        s = socket.socket(socket.AF_UNIX)
        s.connect(path)
        s.sendall(bytes.fromhex(step['hex']))
        if step.get('hangup'):
            s.close()
            out.append(True)
        else:
            out.append(closed(s))
    elif op == 'burst':
        c = clients['Main']
        for i in range(step['count']):
            c.s.sendall(frame(step['word'], (step['text'] + str(i)).encode()))
        got = 0
        while got < step['count']:
            w, b = c.read()
            got += w == RESULT
        out.append(got)
print(json.dumps(out))
