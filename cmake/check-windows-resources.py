#!/usr/bin/python3
# check-windows-resources.py <wrestool> <velk.exe> <version> <LICENSE>
# Reads velk.exe's resources back as Windows would find them: the icon group with the sizes
# Explorer, the taskbar and Alt-Tab pick from, the version resource its Properties show, and a
# manifest Windows can parse (a malformed one stops the program from starting at all).
import re
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET

wrestool, program, version, licence = sys.argv[1:5]
failures = []


def resource(kind, raw=True):
    args = [wrestool, '-x', f'--type={kind}'] + (['--raw'] if raw else []) + [program]
    return subprocess.run(args, check=True, capture_output=True).stdout


# The icon group, rebuilt as an .ico file: its directory lists each picture's width (0 for 256).
ico = resource(14, raw=False)
count = struct.unpack_from('<HHH', ico)[2] if len(ico) >= 6 else 0
sizes = sorted(ico[6 + 16 * i] or 256 for i in range(count))
if sizes != [16, 32, 48, 256]:
    failures.append(f'icon sizes {sizes}, expected [16, 32, 48, 256]')

# VS_VERSIONINFO: the fixed part's numbers, then the strings as UTF-16 key/value pairs.
info = resource(16)
fixed = info.find(struct.pack('<I', 0xFEEF04BD))
numbers = re.match(r'(\d+)\.(\d+)\.(\d+)', version)
if fixed < 0 or not numbers:
    failures.append('no fixed file information in the version resource, or no version given')
else:
    ms, ls = struct.unpack_from('<II', info, fixed + 8)
    got = (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    want = tuple(int(n) for n in numbers.groups()) + (0,)
    if got != want:
        failures.append(f'file version {got}, expected {want}')
text = info.decode('utf-16-le', errors='replace')
with open(licence, encoding='utf-8') as f:
    copyright_line = next(line.strip() for line in f if line.startswith('Copyright '))
for key, want in [('ProductName', 'Velk'), ('ProductVersion', version), ('FileVersion', version),
                  ('LegalCopyright', copyright_line), ('OriginalFilename', 'velk.exe')]:
    # Key, its terminating NUL, padding to 32 bits, then the value up to its NUL.
    found = re.search(re.escape(key) + r'\x00+([^\x00]*)\x00', text)
    if not found or found.group(1) != want:
        failures.append(f'{key} is {found.group(1) if found else None!r}, expected {want!r}')
if 'FileDescription' not in text:
    failures.append('no FileDescription')

manifest = resource(24)
try:
    root = ET.fromstring(manifest)
    identity = root.find('{urn:schemas-microsoft-com:asm.v1}assemblyIdentity')
    want = '.'.join(numbers.groups()) + '.0' if numbers else None
    if identity is None or identity.get('version') != want:
        failures.append(f'the manifest names version {None if identity is None else identity.get("version")}, expected {want}')
    if not root.findall('.//{urn:schemas-microsoft-com:compatibility.v1}supportedOS'):
        failures.append('the manifest declares no supported Windows')
except ET.ParseError as error:
    failures.append(f'the manifest is not well-formed XML: {error}')

for failure in failures:
    print(f'{program}: {failure}', file=sys.stderr)
sys.exit(1 if failures else 0)
