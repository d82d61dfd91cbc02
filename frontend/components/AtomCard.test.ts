// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { nextTick } from 'vue'
import AtomCard from './AtomCard.vue'
import { useAtomsStore } from '../stores/atoms'
import { useHistoryStore } from '../stores/history'
import { useSessionsStore } from '../stores/sessions'
import { useSettingsStore } from '../stores/settings'
import { useSkiaStore } from '../stores/skia'
import { useClipboardStore } from '../stores/clipboard'
import * as db from '../data/db'
import type { Atom } from '../data/records'
import { makeAtom, makeSession, useFreshDb, type FreshDb } from '../data/testing/fixtures'
import { WAIT_FOR } from './testing/waits'

let fresh: FreshDb
const mounted: VueWrapper[] = []

beforeEach(async () => {
  while (mounted.length) mounted.pop()!.unmount()
  localStorage.clear()
  setActivePinia(createPinia())
  fresh = await useFreshDb()
  await db.getDb()
  const session = makeSession({ id: 's1', parserMode: 'manual' })
  await db.saveSession(session)
  useSessionsStore().addExistingSession(session)
})

/** Puts the atoms into the store and the database; every atom gets a place. */
async function seed(list: Atom[]): Promise<void> {
  const atoms = useAtomsStore()
  atoms.addAtoms(list.map((a, i) => ({ x: 0, y: i * 130, ...a })))
  await db.saveAtoms(list)
  atoms.resetHistory()
}

function live(id: string): Atom | undefined {
  return useAtomsStore().atoms.find((a) => a.id === id)
}

function stored(id: string): Record<string, unknown> | undefined {
  return fresh.conn.rows('SELECT * FROM atoms WHERE id = $1', [id])[0]
}

function card(atom: Atom, hasChildren = false, depth = 0): VueWrapper {
  const w = mount(AtomCard, { props: { atom: live(atom.id) ?? atom, depth, hasChildren }, attachTo: document.body })
  mounted.push(w)
  return w
}

async function openCard(w: VueWrapper): Promise<void> {
  await w.find('.atom-card').trigger('click')
  await flushPromises()
}

const action = (w: VueWrapper, name: string) => w.find(`[data-action="${name}"]`)
const mode = (w: VueWrapper) => w.find('.atom-popup').attributes('data-mode')

const root = makeAtom({ id: 'r', title: 'Root', body: '' })
const child = makeAtom({ id: 'c', title: 'Child', parent_id: 'r', depth: 1 })
const grandchild = makeAtom({ id: 'g', title: 'Grandchild', parent_id: 'c', depth: 2 })

describe('card face', () => {
  it.each([
    ['x'.repeat(60), 'x'.repeat(60)],
    ['x'.repeat(61), 'x'.repeat(60) + '…'],
  ])('a title of %#: shows the first 60 characters and the whole as tooltip', async (title, shown) => {
    const atom = makeAtom({ id: 't', title })
    await seed([atom])
    const w = card(atom)
    expect(w.find('.atom-card__title').text()).toBe(shown)
    expect(w.find('.atom-card__title').attributes('title')).toBe(title)
  })

  it.each([
    ['a body that differs', 'Title', 'More words here', true],
    ['a body equal to the title', 'Title', '  Title  ', false],
    ['a blank body', 'Title', ' \n ', false],
  ])('%s: preview shown = %s', async (_name, title, body, shown) => {
    const atom = makeAtom({ id: 'p', title, body })
    await seed([atom])
    const w = card(atom)
    expect(w.find('.atom-card__preview').exists()).toBe(shown)
  })

  it('hides the preview while the setting is off and while the popup is open', async () => {
    const atom = makeAtom({ id: 'p', title: 'T', body: 'B' })
    await seed([atom])
    const w = card(atom)
    await openCard(w)
    expect(w.find('.atom-card__preview').exists()).toBe(false)
    useAtomsStore().setExpanded(null)
    useSettingsStore().previewDescription = false
    await nextTick()
    expect(w.find('.atom-card__preview').exists()).toBe(false)
  })

  it('offers "+" only for an unparsed atom with raw content and no children; disabled while parsing', async () => {
    const atom = makeAtom({ id: 'e', raw_content: '# A\n## B', children_parsed: false })
    await seed([atom])
    const w = card(atom)
    const plus = w.find('.atom-card__expand')
    expect(plus.text()).toBe('+')
    expect(plus.attributes('disabled')).toBeUndefined()
    const atoms = useAtomsStore()
    atoms.deepParsingIds = new Set(['e'])
    await nextTick()
    expect(w.find('.atom-card__expand').text()).toBe('…')
    expect(w.find('.atom-card__expand').attributes('aria-label')).toBe('Expanding…')
    expect(w.find('.atom-card__expand').attributes('disabled')).toBeDefined()
    await w.setProps({ hasChildren: true })
    expect(w.find('.atom-card__expand').exists()).toBe(false)
  })

  it.each([
    ['ai', '# Topic\n## First part\ntext one\n## Second part\ntext two'],
    ['syntactic', '<h2>First part</h2><p>one</p><h2>Second part</h2><p>two</p>'],
  ])('"+" in a %s session expands by that mode, stores the children and closes the popup', async (mode, raw) => {
    useSessionsStore().setParserMode('s1', mode)
    const atom = makeAtom({ id: 'e', title: 'Topic', raw_content: raw, children_parsed: false })
    await seed([atom])
    const w = card(atom)
    await openCard(w)
    await w.find('.atom-card__expand').trigger('click')
    await flushPromises()
    const made = useAtomsStore().atoms.filter((a) => a.parent_id === 'e')
    expect(made.map((a) => a.title)).toEqual(['First part', 'Second part'])
    expect(fresh.conn.rows('SELECT title FROM atoms WHERE parent_id = $1 ORDER BY title', ['e'])).toEqual([
      { title: 'First part' },
      { title: 'Second part' },
    ])
    expect(stored('e')?.children_parsed).toBe(1)
    expect(useAtomsStore().expandedAtomId).toBeNull()
  })

  it.each([
    ['active', (id: string) => useAtomsStore().setActive(id), 'atom-card--active'],
    ['open', (id: string) => useAtomsStore().setExpanded(id), 'atom-card--open'],
    ['head', (id: string) => useAtomsStore().setHead(id), 'atom-card--head'],
    ['link source', (id: string) => useSkiaStore().setLinkSource(id), 'atom-card--link-source'],
    [
      'shadowed (Skia on, another chain active)',
      () => {
        const atoms = useAtomsStore()
        atoms.skiaActive = true
        atoms.setActive('other')
      },
      'atom-card--shadowed',
    ],
  ])('state %s shows as its class', async (_name, apply, cls) => {
    const atom = makeAtom({ id: 'k', title: 'K' })
    await seed([atom, makeAtom({ id: 'other', title: 'Other' })])
    const w = card(atom)
    expect(w.find('.atom-card').classes()).not.toContain(cls)
    apply('k')
    await nextTick()
    expect(w.find('.atom-card').classes()).toContain(cls)
  })

  it('a coloured atom has a 3 px left border in its colour', async () => {
    const atom = makeAtom({ id: 'k', title: 'K', color: '#b85c38' })
    await seed([atom])
    const el = card(atom).find('.atom-card').element as HTMLElement
    expect([el.style.borderLeftWidth, el.style.borderLeftStyle, el.style.borderLeftColor]).toEqual(['3px', 'solid', 'rgb(184, 92, 56)'])
  })

  it('fold and layout buttons change the store, not the popup', async () => {
    await seed([root, child])
    const w = card(root, true)
    await w.find('.atom-card__fold').trigger('click')
    const atoms = useAtomsStore()
    expect(atoms.collapsedAtomIds.has('r')).toBe(true)
    expect(atoms.expandedAtomId).toBeNull()
    expect(w.find('.atom-card__fold').attributes('aria-label')).toBe('Expand')
  })
})

describe('popup', () => {
  it('a click makes the atom active and opens the normal mode with its texts', async () => {
    await seed([root])
    const w = card(root)
    await openCard(w)
    const atoms = useAtomsStore()
    expect(atoms.activeAtomId).toBe('r')
    expect(atoms.expandedAtomId).toBe('r')
    expect(mode(w)).toBe('normal')
    const text = w.find('.atom-popup').text()
    for (const label of ['Set head', 'Relevant', 'DeepSearch', 'Colors', 'Edit', 'Insert', 'Copy', 'Delete', '-empty-']) {
      expect(text).toContain(label)
    }
    await openCard(w)
    expect(atoms.expandedAtomId).toBe('r')
  })

  it('shows icons only when button labels are off', async () => {
    await seed([root])
    useSettingsStore().showButtonLabels = false
    const w = card(root)
    await openCard(w)
    expect(action(w, 'relevant').text()).toBe('○')
    expect(action(w, 'edit').text()).toBe('Edit')
  })

  it('keeps a body from a page as text, not markup', async () => {
    const atom = makeAtom({ id: 'h', title: 'T', body: '<img src=x onerror="window.hit=1"><b>bold</b>' })
    await seed([atom])
    const w = card(atom)
    await openCard(w)
    expect(w.find('.popup-normal__body').text()).toBe(atom.body)
    expect(w.find('.popup-normal__body img').exists()).toBe(false)
  })

  it('relevant flips the flag, stores it, and closes the popup', async () => {
    await seed([root])
    const w = card(root)
    await openCard(w)
    await action(w, 'relevant').trigger('click')
    await flushPromises()
    expect(live('r')?.relevant).toBe(true)
    expect(stored('r')?.relevant).toBe(1)
    expect(w.find('.atom-popup').exists()).toBe(false)
  })

  it('"Set head" closes the popup; on the head it clears head mode and stays open', async () => {
    await seed([root])
    const w = card(root)
    await openCard(w)
    await action(w, 'head').trigger('click')
    const atoms = useAtomsStore()
    expect(atoms.headAtomId).toBe('r')
    expect(atoms.expandedAtomId).toBeNull()
    await nextTick()
    expect(w.find('.atom-card__head-mark').exists()).toBe(true)
    await openCard(w)
    expect(action(w, 'head').text()).toContain('Head')
    await action(w, 'head').trigger('click')
    expect(atoms.headAtomId).toBeNull()
    expect(atoms.expandedAtomId).toBe('r')
  })

  it('DeepSearch is disabled while the atom is being expanded', async () => {
    await seed([root])
    const w = card(root)
    await openCard(w)
    useAtomsStore().deepParsingIds = new Set(['r'])
    await nextTick()
    expect(action(w, 'deepsearch').attributes('disabled')).toBeDefined()
    expect(action(w, 'deepsearch').text()).toContain('Searching…')
  })
})

describe('delete', () => {
  it('deletes a leaf at once', async () => {
    await seed([root, child])
    const w = card(child)
    await openCard(w)
    await action(w, 'delete').trigger('click')
    await flushPromises()
    expect(live('c')).toBeUndefined()
    expect(stored('c')).toBeUndefined()
    expect(live('r')).toBeDefined()
  })

  it('asks first for an atom with children; "Keep chain" moves the children up', async () => {
    await seed([root, child, grandchild])
    const w = card(child, true, 1)
    await openCard(w)
    await action(w, 'delete').trigger('click')
    expect(mode(w)).toBe('delete')
    expect(w.find('.atom-popup').text()).toContain('Delete Child?')
    expect(w.find('.delete-confirm__title').text()).toBe('Child')
    expect(live('c')).toBeDefined()
    await action(w, 'keep-chain').trigger('click')
    await flushPromises()
    expect(live('c')).toBeUndefined()
    expect(live('g')?.parent_id).toBe('r')
    expect(stored('g')?.parent_id).toBe('r')
  })

  it('"Delete all" removes the subtree; "Cancel" leaves the confirmation', async () => {
    await seed([root, child, grandchild])
    const w = card(child, true, 1)
    await openCard(w)
    await action(w, 'delete').trigger('click')
    await action(w, 'cancel').trigger('click')
    expect(mode(w)).toBe('normal')
    await action(w, 'delete').trigger('click')
    await action(w, 'delete-all').trigger('click')
    await flushPromises()
    expect(live('c')).toBeUndefined()
    expect(live('g')).toBeUndefined()
    expect(stored('g')).toBeUndefined()
  })
})

describe('insert menu', () => {
  it.each([
    [false, ['above', 'child', 'cancel']],
    [true, ['above', 'child', 'intercalate', 'cancel']],
  ])('with children = %s offers %j', async (hasChildren, actions) => {
    await seed([root, child])
    const w = card(root, hasChildren)
    await openCard(w)
    await action(w, 'insert').trigger('click')
    expect(mode(w)).toBe('insert')
    expect(w.find('.insert-menu').text()).toContain('Insert a new atom:')
    expect(w.findAll('.insert-menu [data-action]').map((b) => b.attributes('data-action'))).toEqual(actions)
  })

  it('"Child" closes this popup and opens the new atom', async () => {
    await seed([root])
    const w = card(root)
    await openCard(w)
    await action(w, 'insert').trigger('click')
    await action(w, 'child').trigger('click')
    await flushPromises()
    const atoms = useAtomsStore()
    const made = atoms.atoms.find((a) => a.parent_id === 'r')
    expect(made?.title).toBe('New atom')
    expect(atoms.expandedAtomId).toBe(made?.id)
    expect(atoms.insertingAtomId).toBe(made?.id)
    expect(w.find('.atom-popup').exists()).toBe(false)
  })
})

describe('editor', () => {
  async function editWith(title: string, body: string) {
    await seed([root])
    const w = card(root)
    await openCard(w)
    await action(w, 'edit').trigger('click')
    expect(mode(w)).toBe('editing')
    await w.find('.editor__title').setValue(title)
    await w.find('.editor__body').setValue(body)
    return w
  }

  it('saves trimmed texts, writes them, and takes one undo step', async () => {
    const history = useHistoryStore()
    const w = await editWith('  New title ', '  New body\n')
    const before = history._stack.length
    await action(w, 'save').trigger('click')
    await flushPromises()
    expect(live('r')).toMatchObject({ title: 'New title', body: 'New body' })
    expect(stored('r')).toMatchObject({ title: 'New title', body: 'New body' })
    expect(history._stack.length).toBe(before + 1)
    expect(mode(w)).toBe('normal')
  })

  it.each([['   '], ['']])('a title of %j closes the editor and changes nothing', async (title) => {
    const history = useHistoryStore()
    const w = await editWith(title, 'Other body')
    const before = history._stack.length
    await action(w, 'save').trigger('click')
    await flushPromises()
    expect(live('r')).toMatchObject({ title: 'Root', body: '' })
    expect(stored('r')).toMatchObject({ title: 'Root', body: '' })
    expect(history._stack.length).toBe(before)
    expect(mode(w)).toBe('normal')
  })

  it.each([
    ['Enter in the title saves', '.editor__title', 'Enter', 'Typed'],
    ['Escape in the title cancels', '.editor__title', 'Escape', 'Root'],
    ['Escape in the body cancels', '.editor__body', 'Escape', 'Root'],
  ])('%s', async (_name, field, key, title) => {
    const w = await editWith('Typed', 'b')
    await w.find(field).trigger('keydown', { key })
    await flushPromises()
    expect(live('r')?.title).toBe(title)
    expect(mode(w)).toBe('normal')
  })

  it('Enter pressed again while the edit is being saved saves it once: one write, one undo step', async () => {
    const history = useHistoryStore()
    const w = await editWith('Typed', 'b')
    const before = history._stack.length
    const writes = () => fresh.conn.statements().filter((st) => st.query.startsWith('INSERT OR REPLACE INTO atoms')).length
    const written = writes()
    const title = w.find('.editor__title')
    // No wait between the presses: the second comes while the first is being written.
    void title.trigger('keydown', { key: 'Enter' })
    void title.trigger('keydown', { key: 'Enter' })
    await flushPromises()
    expect(live('r')?.title).toBe('Typed')
    expect(history._stack.length).toBe(before + 1)
    expect(writes()).toBe(written + 1)
    expect(mode(w)).toBe('normal')
  })

  it('full screen keeps the typed texts and saves from there', async () => {
    const w = await editWith('Typed', 'b')
    await w.find('[title="Fullscreen"]').trigger('click')
    const fs = document.querySelector('.editor-fs') as HTMLElement
    expect(fs).not.toBeNull()
    expect((fs.querySelector('.editor__title') as HTMLInputElement).value).toBe('Typed')
    ;(fs.querySelector('[data-action="save"]') as HTMLElement).click()
    await flushPromises()
    expect(live('r')?.title).toBe('Typed')
    expect(document.querySelector('.editor-fs')).toBeNull()
  })

  it('a click on the full-screen backdrop returns to the inline editor with the typed texts', async () => {
    const w = await editWith('Typed', 'b')
    await w.find('[title="Fullscreen"]').trigger('click')
    const fs = document.querySelector('.editor-fs') as HTMLElement
    ;(fs.querySelector('.editor-fs__box') as HTMLElement).click()
    await nextTick()
    expect(document.querySelector('.editor-fs')).not.toBeNull()
    fs.click()
    await nextTick()
    expect(document.querySelector('.editor-fs')).toBeNull()
    expect(mode(w)).toBe('editing')
    expect((w.find('.editor__title').element as HTMLInputElement).value).toBe('Typed')
    expect(live('r')?.title).toBe('Root')
  })

  it('a card whose atom was just inserted opens in its editor', async () => {
    await seed([root])
    const atoms = useAtomsStore()
    atoms.setExpanded('r')
    atoms.insertingAtomId = 'r'
    const w = card(root)
    await flushPromises()
    expect(atoms.insertingAtomId).toBeNull()
    expect(mode(w)).toBe('editing')
    expect((w.find('.editor__title').element as HTMLInputElement).value).toBe('Root')
  })
})

describe('palette', () => {
  it('a swatch sets the colour, takes an undo step and hides the palette', async () => {
    await seed([root])
    const history = useHistoryStore()
    const before = history._stack.length
    const w = card(root)
    await openCard(w)
    await action(w, 'colors').trigger('click')
    await w.find('.palette__swatch[title="Azure"]').trigger('click')
    await flushPromises()
    expect(live('r')?.color).toBe('#2b7fd4')
    expect(stored('r')?.color).toBe('#2b7fd4')
    expect(history._stack.length).toBe(before + 1)
    expect(w.find('.palette').exists()).toBe(false)
  })

  it.each([
    ['an rgba colour starts again from its full colour', 'rgba(27,52,100,0.52)', 'rgba(27,52,100,0.72)', 'rgba(27,52,100,0.52)'],
    ['no colour clears the descendants', undefined, null, null],
  ])('propagation: %s', async (_name, color, childColor, grandchildColor) => {
    await seed([
      { ...root, color },
      { ...child, color: '#7a1a1a' },
      { ...grandchild, color: '#25d366' },
    ])
    const history = useHistoryStore()
    const before = history._stack.length
    const w = card(root, true)
    await openCard(w)
    await action(w, 'colors').trigger('click')
    const propagate = w.find('.palette__propagate')
    expect(propagate.attributes('title')).toBe(
      color ? 'Propagate color to all children (fading)' : 'Clear color from all children',
    )
    await propagate.trigger('click')
    await flushPromises()
    expect(live('c')?.color ?? null).toBe(childColor)
    expect(live('g')?.color ?? null).toBe(grandchildColor)
    expect(stored('c')?.color).toBe(childColor)
    expect(stored('g')?.color).toBe(grandchildColor)
    expect(history._stack.length).toBe(before + 1)
    expect(w.find('.palette').exists()).toBe(true)
  })
})

describe('unstructured prompt', () => {
  it('shows the prompt, and both buttons are disabled while retrying', async () => {
    const atom = makeAtom({ id: 'u', title: 'U', unstructured: true })
    await seed([atom])
    const w = card(atom)
    expect(w.find('.atom-card__unstructured').attributes('title')).toBe('Structure not detected')
    await openCard(w)
    expect(mode(w)).toBe('unstructured')
    expect(w.find('.atom-card__unstructured').exists()).toBe(false)
    expect(w.text()).toContain('No structure detected. Try again with a more capable model, or keep as-is and explore manually.')
    useAtomsStore().retryingIds = new Set(['u'])
    await nextTick()
    expect(action(w, 'retry').text()).toContain('Analyzing…')
    expect(action(w, 'retry').attributes('disabled')).toBeDefined()
    expect(action(w, 'keep').attributes('disabled')).toBeDefined()
  })

  it('a retry that found no structure: the card and its prompt say so, the preview keeps the atom\'s text', async () => {
    useSettingsStore().previewDescription = true
    const atom = makeAtom({ id: 'u', title: 'U', body: 'the text the user has', unstructured: true })
    await seed([atom])
    const w = card(atom)
    await openCard(w)
    await action(w, 'retry').trigger('click')
    await vi.waitFor(() => expect(useAtomsStore().retryFailedIds.has('u')).toBe(true), WAIT_FOR)
    await nextTick()
    const failure = 'Sonnet could not detect structure either. Use Explore to parse manually.'
    expect(w.find('.unstructured__text--failed').text()).toBe(failure)
    useAtomsStore().setExpanded(null)
    await nextTick()
    expect(w.find('.atom-card__failure').text()).toBe(failure)
    expect(w.find('.atom-card__preview').text()).toBe('the text the user has')
    expect(stored('u')).toMatchObject({ body: 'the text the user has' })
  })

  it('a split that failed: the card and its prompt say why', async () => {
    const atom = makeAtom({ id: 'u', title: 'U', body: 'some text', unstructured: true })
    await seed([atom])
    const w = card(atom)
    expect(w.find('[data-failure="parse"]').exists()).toBe(false)
    useAtomsStore().markParseFailed('u', 'No Anthropic API key configured. Add it in Settings.')
    await nextTick()
    const why = 'The parser model failed: No Anthropic API key configured. Add it in Settings.'
    expect(w.find('.atom-card__failure[data-failure="parse"]').text()).toBe(why)
    await openCard(w)
    expect(w.find('.unstructured [data-failure="parse"]').text()).toBe(why)
    await action(w, 'keep').trigger('click')
    await nextTick()
    expect(w.find('[data-failure="parse"]').exists()).toBe(false)
  })

  it('a failure answered with a whole page shows its beginning only', async () => {
    const atom = makeAtom({ id: 'u', title: 'U', unstructured: true })
    await seed([atom])
    const w = card(atom)
    useAtomsStore().markParseFailed('u', '502 <html>' + 'x'.repeat(20_000))
    await nextTick()
    const shown = w.find('[data-failure="parse"]').text()
    expect(shown.startsWith('The parser model failed: 502 <html>xxx')).toBe(true)
    expect(shown.endsWith('x…')).toBe(true)
    expect(shown.length).toBeLessThan(300)
  })

  it('"Keep as-is" clears the mark and closes the popup', async () => {
    const atom = makeAtom({ id: 'u', title: 'U', body: 'some text', unstructured: true })
    await seed([atom])
    const w = card(atom)
    await openCard(w)
    await action(w, 'keep').trigger('click')
    expect(live('u')?.unstructured).toBeFalsy()
    expect(useAtomsStore().expandedAtomId).toBeNull()
  })
})

describe('Skia clicks', () => {
  it('first click picks the source, a click on another atom links them, a click on the source cancels', async () => {
    await seed([root, child])
    const atoms = useAtomsStore()
    const skia = useSkiaStore()
    atoms.skiaActive = true
    const a = card(root, true)
    const b = card(child, false, 1)
    await a.find('.atom-card').trigger('click')
    expect(skia.linkSourceId).toBe('r')
    expect(atoms.expandedAtomId).toBeNull()
    await a.find('.atom-card').trigger('click')
    expect(skia.linkSourceId).toBeNull()
    await a.find('.atom-card').trigger('click')
    await b.find('.atom-card').trigger('click')
    await flushPromises()
    expect(skia.linkSourceId).toBeNull()
    expect(skia.links.map((l) => [l.from_id, l.to_id])).toEqual([['r', 'c']])
    expect(fresh.conn.rows('SELECT from_id, to_id FROM skia_links')).toEqual([{ from_id: 'r', to_id: 'c' }])
  })
})

describe('clipboard', () => {
  it('"Copy" copies the subtree and closes the popup', async () => {
    await seed([root, child])
    const w = card(root, true)
    await openCard(w)
    await action(w, 'copy').trigger('click')
    const clipboard = useClipboardStore()
    expect(clipboard.entries).toHaveLength(1)
    expect(clipboard.entries[0].rootTitle).toBe('Root')
    expect(clipboard.entries[0].atoms).toHaveLength(2)
    expect(useAtomsStore().expandedAtomId).toBeNull()
  })

  it('a click while a drop is pending pastes under this card, writes it, and ends the drop', async () => {
    await seed([root, child])
    const clipboard = useClipboardStore()
    clipboard.copy('c')
    clipboard.startDrop(0)
    const history = useHistoryStore()
    const before = history._stack.length
    const w = card(root, true)
    expect(w.find('.atom-card').classes()).toContain('atom-card--drop')
    await w.find('.atom-card').trigger('click')
    await flushPromises()
    const pasted = useAtomsStore().atoms.filter((a) => a.parent_id === 'r' && a.id !== 'c')
    expect(pasted.map((a) => a.title)).toEqual(['Child'])
    expect(stored(pasted[0].id)?.parent_id).toBe('r')
    expect(clipboard.pendingDropIndex).toBeNull()
    expect(history._stack.length).toBe(before + 1)
    expect(useAtomsStore().expandedAtomId).toBeNull()
  })

  it('a second click while the paste is being written pastes nothing more', async () => {
    await seed([root, child])
    const clipboard = useClipboardStore()
    clipboard.copy('c')
    clipboard.startDrop(0)
    const before = useHistoryStore()._stack.length
    const face = card(root, true).find('.atom-card')
    void face.trigger('click')
    void face.trigger('click')
    await flushPromises()
    expect(useAtomsStore().atoms.filter((a) => a.parent_id === 'r' && a.id !== 'c')).toHaveLength(1)
    expect(fresh.conn.rows("SELECT id FROM atoms WHERE parent_id = 'r'")).toHaveLength(2)
    expect(useHistoryStore()._stack.length).toBe(before + 1)
    expect(clipboard.pendingDropIndex).toBeNull()
    expect(useAtomsStore().expandedAtomId).toBeNull()
  })

  it('without an active session the click does nothing and the drop stays pending', async () => {
    await seed([root])
    const clipboard = useClipboardStore()
    clipboard.copy('r')
    clipboard.startDrop(0)
    useSessionsStore().setActive(null)
    const w = card(root)
    await w.find('.atom-card').trigger('click')
    await flushPromises()
    expect(useAtomsStore().atoms).toHaveLength(1)
    expect(clipboard.pendingDropIndex).toBe(0)
    expect(useAtomsStore().expandedAtomId).toBeNull()
  })
})

describe('media', () => {
  const raw = '<p><img src="pic.png" alt="A picture"> <a href="report.PDF?v=1">Report</a></p>'
  const body = 'See [home](https://site.example/) and ![](https://site.example/l.png), not [this](javascript:alert(1))'

  async function mediaCard(mode: string, showMedia: boolean) {
    const sessions = useSessionsStore()
    sessions.setParserMode('s1', mode)
    sessions.activeSession!.url = 'https://site.example/page/'
    useSettingsStore().showMedia = showMedia
    const atom = makeAtom({ id: 'm', title: 'M', body, raw_content: raw, children_parsed: true })
    await seed([atom])
    const w = card(atom)
    await openCard(w)
    return w.findAll('.media__item')
  }

  it('lists the page media of a syntactic session, then the media written in the body', async () => {
    const items = await mediaCard('syntactic', true)
    expect(items.map((b) => [b.text(), b.attributes('title')])).toEqual([
      ['⬜', 'A picture'],
      ['⎗', 'Report'],
      ['⬜', 'https://site.example/l.png'],
      ['↗', 'home'],
      ['↗', 'this'],
    ])
  })

  it.each([
    ['another parser mode: body media only', 'ai', true, 3],
    ['the setting off: none', 'syntactic', false, 0],
  ])('%s', async (_name, mode, show, count) => {
    expect(await mediaCard(mode, show)).toHaveLength(count)
  })

  it('a click opens the address through the opener; a script address is never opened', async () => {
    const calls: { command: string; args: unknown }[] = []
    const win = window as unknown as { __KAVRI_IPC__?: unknown }
    win.__KAVRI_IPC__ = {
      invoke: async (command: string, args: unknown) => {
        calls.push({ command, args })
        return null
      },
      addListener: () => 0,
      removeListener: () => undefined,
    }
    try {
      const items = await mediaCard('syntactic', true)
      await items[0].trigger('click')
      await items[4].trigger('click')
      await flushPromises()
      expect(calls).toEqual([{ command: 'plugin:opener|open_url', args: { url: 'https://site.example/page/pic.png' } }])
    } finally {
      delete win.__KAVRI_IPC__
    }
  })
})
