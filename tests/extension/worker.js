// On install: ask the bridge for its token, then post one captured page with it.
// The page's title reports what the token request gave, so a test can see that the
// worker really read the token.
const BRIDGE = 'http://127.0.0.1:11420'

async function deliver() {
  const tokenReply = await fetch(`${BRIDGE}/token`)
  const token = await tokenReply.text()
  const withHostPermission = (chrome.runtime.getManifest().host_permissions ?? []).length > 0
  const page = {
    html: '<html><head><title>Field notes</title></head><body><h1>Field notes</h1><p>Atoms & "maps" — ünïcode ✓</p></body></html>',
    source_url: `https://example.org/notes?via=${withHostPermission ? 'host-permission' : 'cors'}`,
    source_title: `token ${tokenReply.status} ${token.length}`,
  }
  const reply = await fetch(`${BRIDGE}/extract`, {
    method: 'POST',
    headers: { 'content-type': 'application/json', authorization: `Bearer ${token}` },
    body: JSON.stringify(page),
  })
  console.log(`[kavri-test-extension] /extract answered ${reply.status}`)
}

chrome.runtime.onInstalled.addListener(() => {
  deliver().catch((e) => console.log(`[kavri-test-extension] failed: ${e}`))
})
