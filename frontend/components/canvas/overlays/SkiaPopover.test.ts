// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import SkiaPopover from './SkiaPopover.vue'
import { useSkiaStore } from '../../../stores/skia'
import { useSessionsStore } from '../../../stores/sessions'
import { makeSession, useFreshDb, type FreshDb } from '../../../data/testing/fixtures'

let fresh: FreshDb
let wrapper: VueWrapper | null = null

beforeEach(async () => {
  const pinia = createPinia()
  setActivePinia(pinia)
  fresh = await useFreshDb()
  const sessions = useSessionsStore()
  sessions.replaceSessions([makeSession()])
  sessions.setActive('s1')
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  document.body.innerHTML = ''
})

async function withLink(note?: string): Promise<string> {
  const skia = useSkiaStore()
  await skia.createLink('a1', 'a2', 's1')
  const id = skia.links[0].id
  if (note !== undefined) await skia.updateLinkNote(id, note)
  return id
}

function open(linkId: string) {
  wrapper = mount(SkiaPopover, { props: { linkId, clickX: 400, clickY: 300 }, attachTo: document.body })
  return wrapper
}

const storedNote = (id: string) => fresh.conn.rows('SELECT note FROM skia_links WHERE id = ?', [id])[0]?.note
const nextTask = () => new Promise((r) => setTimeout(r, 0))

describe('SkiaPopover', () => {
  it('shows its title, "No note" and the two actions for a link without a note', async () => {
    const w = open(await withLink())
    expect(w.find('.skia-popover__title').text()).toBe('Skia link')
    expect(w.find('.skia-popover__note').text()).toBe('No note')
    expect(w.findAll('button').map((b) => b.text())).toEqual(['×', 'Edit note', 'Delete link'])
  })

  it('shows a note as text, never as markup', async () => {
    const w = open(await withLink('<b>bold</b> & <img src=x onerror=alert(1)>'))
    const note = w.find('.skia-popover__note')
    expect(note.text()).toBe('<b>bold</b> & <img src=x onerror=alert(1)>')
    expect(note.find('b').exists()).toBe(false)
    expect(note.find('img').exists()).toBe(false)
  })

  it('stands where the click puts it', async () => {
    const w = open(await withLink())
    const style = (w.element as HTMLElement).style
    expect(style.left).toBe('280px')
    expect(style.top).toBe('120px')
  })

  it.each([
    ['a new note', undefined, '  first thoughts \n', 'first thoughts', 'first thoughts'],
    ['a changed note', 'old', 'new', 'new', 'new'],
    ['a note cleared with blanks', 'old', '   ', undefined, null],
  ])('edits and saves %s', async (_name, before, typed, inMemory, inDb) => {
    const id = await withLink(before)
    const w = open(id)
    await w.find('[data-action="edit"]').trigger('click')
    await flushPromises()
    const area = w.find('textarea')
    expect(area.attributes('placeholder')).toBe('Add a note…')
    expect(area.attributes('rows')).toBe('3')
    expect(document.activeElement).toBe(area.element)
    expect((area.element as HTMLTextAreaElement).value).toBe(before ?? '')
    expect(w.find('[data-action="save"]').text()).toBe('Save')

    await area.setValue(typed)
    await w.find('[data-action="save"]').trigger('click')
    await flushPromises()

    expect(w.find('textarea').exists()).toBe(false)
    expect(useSkiaStore().links[0].note).toBe(inMemory)
    expect(storedNote(id)).toBe(inDb)
    expect(w.find('.skia-popover__note').text()).toBe(inMemory ?? 'No note')
  })

  it('deletes the link and closes', async () => {
    const id = await withLink('keep?')
    const w = open(id)
    await w.find('[data-action="delete"]').trigger('click')
    await flushPromises()
    expect(w.emitted('close')).toHaveLength(1)
    expect(useSkiaStore().links).toHaveLength(0)
    expect(fresh.conn.rows('SELECT id FROM skia_links')).toHaveLength(0)
  })

  it('closes with ×', async () => {
    const w = open(await withLink())
    await w.find('.skia-popover__close').trigger('click')
    expect(w.emitted('close')).toHaveLength(1)
  })

  it('closes on a click elsewhere in the document, not on one inside it nor on the click that opened it', async () => {
    const w = open(await withLink())
    document.body.click() // still the opening click's turn
    expect(w.emitted('close')).toBeFalsy()
    await nextTask()
    ;(w.find('.skia-popover__note').element as HTMLElement).click()
    expect(w.emitted('close')).toBeFalsy()
    const outside = document.createElement('div')
    document.body.appendChild(outside)
    outside.click()
    expect(w.emitted('close')).toHaveLength(1)
  })

  it('stays open when the clicked element inside it is replaced before the click reaches the document', async () => {
    // A user's click lets the page re-render between listeners (Edit note becomes Save),
    // so the clicked button may already be out of the page when the document sees the click.
    const w = open(await withLink())
    await nextTask()
    const note = w.find('.skia-popover__note').element as HTMLElement
    w.element.addEventListener('click', (e: Event) => (e.target as Element).remove())
    note.click()
    expect(note.isConnected).toBe(false)
    expect(w.emitted('close')).toBeFalsy()
  })

  it('closes when its link disappears', async () => {
    const id = await withLink()
    const w = open(id)
    await useSkiaStore().deleteLinksForAtom('a1')
    await flushPromises()
    expect(w.emitted('close')).toHaveLength(1)
  })

  it('leaves edit mode when another link is shown', async () => {
    const skia = useSkiaStore()
    const first = await withLink()
    await skia.createLink('a1', 'a3', 's1')
    await skia.updateLinkNote(skia.links[1].id, 'second')
    const w = open(first)
    await w.find('[data-action="edit"]').trigger('click')
    await w.setProps({ linkId: skia.links[1].id })
    expect(w.find('textarea').exists()).toBe(false)
    expect(w.find('.skia-popover__note').text()).toBe('second')
  })
})
