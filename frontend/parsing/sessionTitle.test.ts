import { describe, expect, it } from 'vitest'
import { exportStem } from '../app/sessionRequests'
import { SESSION_TITLE_CHARS, sessionTitleOf } from './sessionTitle'

describe('the title of a session made from a text', () => {
  it.each([
    ['a pasted Markdown section', '## Big section\nLorem ipsum dolor sit amet.', 'Big section'],
    ['a heading below an opening line', 'Please explain:\n\n# The *build* steps\nmore', 'The build steps'],
    ['a question on one line', 'How do I build this project on Windows?', 'How do I build this project on Windows?'],
    ['emphasis and code marks', '**Why** does `make` fail with _this_?', 'Why does make fail with this?'],
    ['an HTML heading', '<p>intro</p><h1>Trams <b>and</b> rails</h1>', 'Trams and rails'],
    ['a short first line', 'Why?\n', 'Why?'],
    ['an opening filler line alone', 'Okay, what next?', 'Okay, what next?'],
    ['a filler line before the real one', 'Sure thing\nThe real question here', 'The real question here'],
    ['tabs and carriage returns', 'First\tpart of a long line\r\nsecond line', 'First part of a long line'],
    ['marks alone', '**\n__', '** __'],
    ['lines that end in a carriage return alone', 'First line of the note\rSecond line of it', 'First line of the note'],
    ['short lines that end in a carriage return alone', 'Why?\rHow?\r', 'Why?'],
  ])('%s', (_n, text, title) => {
    expect(sessionTitleOf(text)).toBe(title)
  })

  it('is cut to its first characters, never through a character', () => {
    const long = '# ' + '😀'.repeat(60) + ' tail'
    const title = sessionTitleOf(long)
    expect([...title]).toHaveLength(SESSION_TITLE_CHARS)
    expect(title).toBe('😀'.repeat(SESSION_TITLE_CHARS))
    expect(title).not.toMatch(/[\n#]/)
  })

  // The title is the text a reader sees, rendered before the cut; the export's file name follows from it.
  it.each([
    [
      'Getting started with Rust cargo — [docs](https://doc.rust-lang.org/cargo/getting-started/)',
      'Getting started with Rust cargo — docs',
      'getting_started_with_rust_cargo___docs',
    ],
    ['# ![logo](img/logo.png) Kavri maps', 'logo Kavri maps', 'logo_kavri_maps'],
    ['- [x] Ship the first release today', 'Ship the first release today', 'ship_the_first_release_today'],
    ['1. [X] Tag the release candidate', 'Tag the release candidate', 'tag_the_release_candidate'],
    ['1) Tag the release candidate', 'Tag the release candidate', 'tag_the_release_candidate'],
    ['12) [x] Close the milestone', 'Close the milestone', 'close_the_milestone'],
    ['* [ ] Write the ~~old~~ new changelog', 'Write the old new changelog', 'write_the_old_new_changelog'],
    ['## Salt &amp; pepper &lt;fresh&gt; &rarr; kitchen', 'Salt & pepper <fresh> → kitchen', 'salt___pepper__fresh____kitchen'],
    ['# [![build](https://ci.example/badge.svg)](https://ci.example) Status page', 'build Status page', 'build_status_page'],
    ['See [the guide][guide] before you start', 'See the guide before you start', 'see_the_guide_before_you_start'],
    ['## Use `a &amp; b` in code', 'Use a &amp; b in code', 'use_a__amp__b_in_code'],
  ])('%s', (text, title, stem) => {
    expect(sessionTitleOf(text)).toBe(title)
    expect(exportStem(sessionTitleOf(text))).toBe(stem)
  })

  // A pattern that tries every length of a run of backticks at every place took
  // seconds on 20,000 of them (one per question typed or pasted); each of these
  // takes milliseconds when read in one pass.
  it.each([
    ['a run of backticks before the text', '# ' + '`'.repeat(40_000) + 'a'.repeat(40_000), 'a'.repeat(SESSION_TITLE_CHARS)],
    ['code spans of one letter, back to back', '# ' + '``a'.repeat(40_000), 'a'.repeat(SESSION_TITLE_CHARS)],
    ['two runs of backticks that close nothing', '# ' + '`'.repeat(30_000) + 'a' + '`'.repeat(29_999) + 'b'.repeat(60), 'a' + 'b'.repeat(SESSION_TITLE_CHARS - 1)],
    ['runs of strike marks and brackets', '# ' + '~'.repeat(30_000) + '['.repeat(30_000) + '!['.repeat(20_000) + '](' + 'c'.repeat(60), '~'.repeat(SESSION_TITLE_CHARS)],
  ])('reads %s in one pass', (_n, text, title) => {
    const t0 = performance.now()
    expect(sessionTitleOf(text)).toBe(title)
    expect(performance.now() - t0).toBeLessThan(1500)
  })
})
