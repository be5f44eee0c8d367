// What the package checks share: the values the build gives them, the package unpacked into a
// scratch folder, and the desktop entry read as a desktop reads it.
import { execFile } from 'node:child_process'
import { mkdtemp, readFile } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { promisify } from 'node:util'

export const run = promisify(execFile)

function required(name) {
  const value = process.env[name]
  if (!value) throw new Error(`${name} is not set: run this through ctest`)
  return value
}

export const build = {
  sourceDir: required('CORVELLAN_SOURCE_DIR'),
  packageFile: required('CORVELLAN_PACKAGE_FILE'),
  releaseBuild: required('CORVELLAN_RELEASE_BUILD'),
  productName: required('CORVELLAN_PRODUCT_NAME'),
  shortName: required('CORVELLAN_SHORT_NAME'),
  identifier: required('CORVELLAN_IDENTIFIER'),
  description: required('CORVELLAN_DESCRIPTION'),
  version: required('CORVELLAN_VERSION'),
}

// The bundle's icons and the hicolor size each one is installed at.
export const ICONS = [
  { source: 'icons/32x32.png', size: '32x32' },
  { source: 'icons/128x128.png', size: '128x128' },
  { source: 'icons/128x128@2x.png', size: '256x256' },
]

// The files every install puts under its prefix, relative to it.
export function installedFiles() {
  const { shortName, identifier } = build
  return [
    `bin/${shortName}`,
    `share/applications/${identifier}.desktop`,
    ...ICONS.map((icon) => `share/icons/hicolor/${icon.size}/apps/${identifier}.png`),
    `share/metainfo/${identifier}.metainfo.xml`,
    `share/man/man1/${shortName}.1.gz`,
  ].sort()
}

// The package's files, unpacked into a new scratch folder; resolves with that folder.
export async function unpack(prefix) {
  const root = await mkdtemp(join(tmpdir(), prefix))
  await run('dpkg-deb', ['-x', build.packageFile, root])
  return root
}

// The desktop entry's "Desktop Entry" group: key -> value, its string escapes undone.
export async function readDesktopEntry(path) {
  const entry = {}
  let inGroup = false
  for (const line of (await readFile(path, 'utf8')).split('\n')) {
    if (line.startsWith('[')) inGroup = line === '[Desktop Entry]'
    const match = inGroup && /^([A-Za-z0-9-]+(?:\[[^\]]+\])?)=(.*)$/.exec(line)
    if (match) entry[match[1]] = match[2].replace(/\\([sntr\\])/g, (_, c) => ({ s: ' ', n: '\n', t: '\t', r: '\r', '\\': '\\' })[c])
  }
  return entry
}

// The arguments of an Exec value (its string escapes already undone), as the desktop's launcher
// splits and unquotes them.
export function execArguments(exec) {
  const args = []
  let current = null
  for (let i = 0; i < exec.length; i++) {
    const c = exec[i]
    if (c === ' ') {
      if (current !== null) args.push(current)
      current = null
    } else if (c === '"') {
      current ??= ''
      for (i++; i < exec.length && exec[i] !== '"'; i++) {
        if (exec[i] === '\\' && '"`$\\'.includes(exec[i + 1])) i++
        current += exec[i]
      }
      if (i >= exec.length) throw new Error(`unterminated quote in ${exec}`)
    } else if (c === '%' && exec[i + 1] === '%') {
      current = (current ?? '') + '%'
      i++
    } else {
      current = (current ?? '') + c
    }
  }
  if (current !== null) args.push(current)
  return args
}
