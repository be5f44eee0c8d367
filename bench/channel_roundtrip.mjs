// The command channel's costs in the real program, through the end-to-end harness (private Xvfb,
// WebKitWebDriver): a call refused by the grant (the bare round trip page -> shell -> page), a
// check_ffmpeg call (round trip plus a command task), 500 calls at once, and 1000 page events
// delivered to a listener.
//
//   CORVELLAN_BINARY=build/release/corvellan CORVELLAN_SOURCE_DIR=$PWD node bench/channel_roundtrip.mjs
//
// Needs the harness's packages (npm ci in tests/e2e). Prints one JSON line of milliseconds.
import { Harness } from '../tests/e2e/harness.mjs'

const harness = await Harness.start()
try {
  const result = await harness.run(`
    const rounds = 500
    const mean = async (call) => {
      const start = performance.now()
      for (let i = 0; i < rounds; i++) await call()
      return (performance.now() - start) / rounds
    }
    const refused_call_ms = await mean(() => client.invoke('plugin:process|exit', {}).catch(() => {}))
    const check_ffmpeg_ms = await mean(() => client.invoke('check_ffmpeg'))
    let start = performance.now()
    await Promise.all(Array.from({ length: rounds }, () => client.invoke('check_ffmpeg')))
    const calls_at_once_ms = performance.now() - start

    const events = 1000
    let heard = 0
    let all
    const delivered = new Promise((resolve) => { all = resolve })
    const stop = await client.listen('bench-channel', () => { if (++heard === events) all() })
    start = performance.now()
    for (let i = 0; i < events; i++) client.emit('bench-channel', { i })
    await delivered
    const page_events_ms = performance.now() - start
    stop()
    return { refused_call_ms, check_ffmpeg_ms, calls_at_once: rounds, calls_at_once_ms, page_events: events, page_events_ms }
  `)
  console.log(JSON.stringify(result))
} finally {
  await harness.stop()
}
