#!/usr/bin/python3
"""Writes a client key file: MD5(key + encrypted) as check value, the DER
under RC4, then the 16-byte RC4 key. make_keyfile.py IN.der OUT"""
import hashlib
import os
import sys


def rc4(key, data):
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) & 255
        s[i], s[j] = s[j], s[i]
    i = j = 0
    out = bytearray()
    for b in data:
        i = (i + 1) & 255
        j = (j + s[i]) & 255
        s[i], s[j] = s[j], s[i]
        out.append(b ^ s[(s[i] + s[j]) & 255])
    return bytes(out)


def main():
    der = open(sys.argv[1], "rb").read()
    key = os.urandom(16)
    enc = rc4(key, der)
    check = hashlib.md5(key + enc).digest()
    open(sys.argv[2], "wb").write(check + enc + key)


main()
